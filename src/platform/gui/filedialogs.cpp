/*
 * Shows a QFileDialog for a request and gives back the chosen paths. Prepare turns the request
 * into dialog settings; ShowFileDialog then opens the dialog without blocking and waits in a local
 * loop until the finished signal ends it. An installed test handler answers first, before any
 * dialog is built.
 */
#include "platform/gui/filedialogs.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QStringList>

#include "platform/gui/eventloop.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"

namespace {

FileDialogHandler &TestHandler() {
    static FileDialogHandler handler;
    return handler;
}

// "*.*" means every file on the system the patterns come from; here it would ask for a dot.
QString QtPatterns(const std::string &pattern) {
    // Splits at ';', trims the parts and joins them with the spaces Qt expects: "*.log; *.*"
    // becomes "*.log *".
    QStringList out;
    for (const QString &p : Qs(pattern).split(';', Qt::SkipEmptyParts))
        out << (p.trimmed() == "*.*" ? QString("*") : p.trimmed());
    return out.join(' ');
}

void Prepare(QFileDialog &dlg, const FileDialogRequest &req) {
    switch (req.kind) {
    case FileDialogKind::Open:
        dlg.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogKind::OpenMulti:
        dlg.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogKind::Save:
    case FileDialogKind::SaveNoDeref:
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        // Both save kinds share this branch; only SaveNoDeref switches the option on.
        dlg.setOption(QFileDialog::DontResolveSymlinks, req.kind == FileDialogKind::SaveNoDeref);
        break;
    case FileDialogKind::Folder:
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!req.directory.empty())
        dlg.setDirectory(Qs(req.directory));
    if (!req.fileName.empty())
        dlg.selectFile(Qs(req.fileName));
    if (!req.filters.empty()) {
        // The texts already show their patterns; Qt reads them from the added ones.
        QStringList filters;
        for (const FileDialogFilter &f : req.filters)
            filters << Qs(f.text) + " (" + QtPatterns(f.pattern) + ")";
        dlg.setOption(QFileDialog::HideNameFilterDetails);
        dlg.setNameFilters(filters);
        dlg.selectNameFilter(filters.front());
    }
}

} // namespace

void SetFileDialogTestHandler(FileDialogHandler handler) {
    TestHandler() = std::move(handler);
}

FileDialogResult ShowFileDialog(const FileDialogRequest &request) {
    if (TestHandler())
        return TestHandler()(request);

    QFileDialog dlg(HwndWidget(request.owner), Qs(request.title));
    Prepare(dlg, request);
    // Our own loop, so that a quit ends the dialog as it ends every other loop.
    QEventLoop loop;
    // finished comes on acceptance and on cancel alike, so the loop ends either way.
    QObject::connect(&dlg, &QFileDialog::finished, &loop, [&loop](int r) { loop.exit(r); });
    dlg.open();
    RunLoop(loop);
    FileDialogResult out;
    // A quit that ends the loop before the user accepts leaves the result at Rejected, so the
    // caller gets the same empty list as on cancel.
    if (dlg.result() != QDialog::Accepted)
        return out;
    for (const QString &path : dlg.selectedFiles())
        out.push_back(U8(path));
    return out;
}
