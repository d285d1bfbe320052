/*
 * Answers three queries on one drop: how many paths, the byte length of one, or a copy of it.
 */
#include "platform/gui/dropfiles.h"

#include "platform/gui/qtext.h"

UINT DragQueryFile(HDROP drop, UINT index, char *buf, UINT size) {
    if (!drop)
        return 0;
    if (index == 0xFFFFFFFFu)
        return UINT(drop->paths.size());
    if (index >= drop->paths.size())
        return 0;
    const std::string &p = drop->paths[index];
    if (!buf)
        return UINT(p.size());
    return UINT(CopyOut(Qs(p), buf, size));
}
