/*
 * Runs the Qt file, folder and font choosers and gives their answers as UTF-8 paths or a font
 * record. RunFileDialog first asks the test handler, then takes the short font branch or sets up a
 * QFileDialog by kind, adds the caller's hook row if there is one, and waits in RunDialog. While
 * that row exists, its procedure can change the file name through SetChooserFileName, which finds
 * the chooser by climbing from the row's widget.
 */
#include "platform/gui/filedlg.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QLineEdit>

#include "platform/gui/dlgfont.h"
#include "platform/gui/fontconv.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"

namespace {
FileDialogTestHandler &TestHandler() {
    static FileDialogTestHandler handler;
    return handler;
}

// Builds Qt's filter list, whose entries are split by ";;" and whose patterns are split by spaces:
// "*.log;*.txt" becomes "(*.log *.txt)". "*.*" becomes "*", since as a wildcard it would leave out
// names without a dot.
QString NameFilters(const FileDialogRequest &r) {
    QStringList list;
    for (const auto &[name, patterns] : r.filters) {
        QString p = Qs(patterns).replace(QLatin1String("*.*"), QLatin1String("*"));
        p.replace(QLatin1Char(';'), QLatin1Char(' '));
        list << UiQs(name) + QStringLiteral(" (") + p + QLatin1Char(')');
    }
    return list.join(QStringLiteral(";;"));
}

// Runs dialog in our own loop so that a quit ends it too; true when accepted.
bool RunDialog(QDialog &dialog) {
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, [&loop] { loop.exit(0); });
    // Returns at once, so the waiting is done by the loop below. If a quit ends that loop, the
    // dialog has not finished and its result is still Rejected.
    dialog.open();
    RunLoop(loop);
    return dialog.result() == QDialog::Accepted;
}
} // namespace

FileDialogAnswer RunFileDialog(HWND owner, const FileDialogRequest &r) {
    if (TestHandler())
        return TestHandler()(r);
    FileDialogAnswer answer;
    QWidget *parent = HwndWidget(owner);
    if (r.kind == FileDialogKind::Font) {
        QFont initial = DialogFont();
        // An empty record leaves initial as it is, so the chooser then starts from the dialog
        // font.
        LogFontToQFont(r.font, &initial);
        QFontDialog dialog(initial, parent);
        dialog.setWindowTitle(UiQs(r.title));
        if ((answer.ok = RunDialog(dialog))) {
            // Copied first because the conversion fills only the fields a Qt font knows; the
            // others keep the caller's values.
            answer.font = r.font;
            QFontToLogFont(dialog.selectedFont(), &answer.font);
        }
        return answer;
    }
    // Without a folder the chooser starts at home, as desktop programs do, not wherever
    // the program happened to be started from.
    QString start = Qs(r.folder);
    // An empty path counts as relative too: it gives the home folder itself, while "logs" gives
    // the folder logs inside it.
    if (QFileInfo(start).isRelative())
        start = QDir::home().filePath(start);
    QFileDialog dialog(parent, UiQs(r.title), start);
    // The hook row and SetChooserFileName work on the chooser's layout and child widgets, which
    // only Qt's own dialog has.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!r.filters.empty())
        dialog.setNameFilter(NameFilters(r));
    switch (r.kind) {
    case FileDialogKind::OpenMulti:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogKind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Callers that replace a file ask themselves; the log file is appended to.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setOption(QFileDialog::DontResolveSymlinks, !r.resolveLinks);
        break;
    case FileDialogKind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    default:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    }
    if (!r.file.empty() && r.kind != FileDialogKind::Folder)
        dialog.selectFile(Qs(r.file));
    HWND hook = nullptr;
    if (r.hook) {
        // These are object names inside Qt's dialog; a name that is not found is skipped.
        for (const char *name : {"fileTypeLabel", "fileTypeCombo"})
            if (auto *w = dialog.findChild<QWidget *>(QLatin1String(name)))
                w->hide();
        // The row becomes a child of the chooser before WM_INITDIALOG is sent, so hookProc can
        // already set the file name there, replacing the one proposed above.
        hook = CreateEmbeddedDialog(*r.hook, &dialog, r.hookProc, r.hookParam);
        auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        // Rows count from 0, so rowCount() is the first free one: with four rows the hook goes
        // into row 4, across all columns.
        if (hook && grid)
            grid->addWidget(HwndWidget(hook), grid->rowCount(), 0, 1, grid->columnCount());
    }
    if ((answer.ok = RunDialog(dialog)))
        for (const QString &f : dialog.selectedFiles())
            answer.paths.push_back(U8(f));
    // Done while the chooser still exists, because its destructor would delete the row's widget as
    // its child.
    if (hook)
        DestroyWindow(hook);
    // An accepted chooser without a path counts as cancelled, so callers may use the first path
    // whenever ok is true.
    answer.ok = answer.ok && !answer.paths.empty();
    return answer;
}

namespace {
// Gives nullptr when no parent of the row is a file chooser.
QFileDialog *ChooserOf(HWND hook) {
    QWidget *w = HwndWidget(hook);
    while (w && !qobject_cast<QFileDialog *>(w))
        w = w->parentWidget();
    return qobject_cast<QFileDialog *>(w);
}
} // namespace

void SetChooserFileName(HWND hook, const std::string &name) {
    QFileDialog *chooser = ChooserOf(hook);
    if (!chooser)
        return;
    // As a typed name: an entry still selected in the list would be taken instead.
    chooser->selectFile(Qs(name));
    // The chooser leaves its name field alone while the field has the focus.
    if (auto *field = chooser->findChild<QLineEdit *>("fileNameEdit"))
        field->setText(Qs(name));
}

// RunFileDialog looks at the handler on each call, so an empty one brings the real choosers back.
void SetFileDialogTestHandler(FileDialogTestHandler handler) {
    TestHandler() = std::move(handler);
}
