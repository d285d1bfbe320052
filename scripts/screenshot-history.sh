#!/usr/bin/env bash
# Screenshots of the history window on Xvfb with openbox, inside the sandbox, in Chinese
# and in English: a history of three peers written beforehand (a long conversation, sent
# messages in every state, a sealed one never opened, attachments), the window opened
# from the tray menu, a search typed into it, the long conversation at its start and at
# its end. Pictures go to the folder given
# (default /tmp/quill-shots). Build first: cmake --build build
set -euo pipefail
[[ -n "${QUILL_SHOT_TRACE:-}" ]] && set -x
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
mkdir -p "$XDG_CONFIG_HOME/Brennick"
printf 'REGEDIT4\n\n[Tessaly]\n@="Ver2.01"\n"NoBeep"=dword:00000001\n' \
    >"$XDG_CONFIG_HOME/Brennick/Tessaly.reg"

# The store's own tables, filled as the program fills them (the search index takes every
# Han character as a word of its own).
data=$home/.local/share/quill
mkdir -p "$data" && chmod 700 "$data"
python3 - "$data/history.sqlite" src/history/histschema.cpp <<'PY'
import re, sqlite3, sys
db_path, schema_src = sys.argv[1], sys.argv[2]
schema = re.search(r'SCHEMA_1 = R"\((.*?)\)";', open(schema_src, encoding="utf-8").read(), re.S).group(1)

def form(text):
    return "".join(" %s " % c if 0x3040 <= ord(c) <= 0x30FF or 0x3400 <= ord(c) <= 0x9FFF else c
                   for c in text)

db = sqlite3.connect(db_path)
db.executescript(schema)
db.execute("PRAGMA user_version = 1")
db.execute("PRAGMA journal_mode = WAL")
peers = {}
def peer(user, host):
    if (user, host) not in peers:
        peers[(user, host)] = db.execute("INSERT INTO peer (user, host) VALUES (?, ?)",
                                         (user, host)).lastrowid
    return peers[(user, host)]

LI = ("li", "PC7", "李明", "研发部", 0x0A000005)
WANG = ("wang", "PC9", "王芳", "财务部", 0x0A000006)
ZHAO = ("zhao", "PC3", "", "", 0x0A000007)
# state: 0 received, 1 opened, 2 sent, 3 delivered, 4 failed, 5 queued
def add(time, direction, text, state, to, flags=0, files=(), closed=1, party_states=None):
    mid = db.execute("INSERT INTO message (time, direction, packet_no, text, flags, state, closed) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
                     (time, direction, time % 100000, text, flags, state, closed)).lastrowid
    names = ""
    for i, p in enumerate(to):
        s = party_states[i] if party_states else (0 if direction == 0 else state)
        db.execute("INSERT INTO party VALUES (?, ?, ?, ?, ?, ?, ?, ?, 2425, ?, ?)",
                   (mid, i, peer(p[0], p[1]), p[0], p[1], p[2], p[3], p[4], s, time))
        names += "".join(form(n) + "\n" for n in p[:4])
    for i, (name, size) in enumerate(files):
        db.execute("INSERT INTO attachment VALUES (?, ?, ?, ?, 0, ?, ?)",
                   (mid, i, name, size, i + 1, "/home/me/下载/" + name if direction == 0 else ""))
        names += form(name) + "\n"
    withheld = direction == 0 and flags & 3 and state == 0
    db.execute("INSERT INTO search (rowid, body, names) VALUES (?, ?, ?)",
               (mid, "" if withheld else form(text), names))

t = 1798600000
chatter = ["明天下午三点开会，请准时参加", "文件已经发给你了，请查收", "好的，收到，谢谢",
           "the build server is back", "午饭一起吗？", "项目进度表我更新了"]
for i in range(300):
    add(t + i * 60, i % 2, chatter[i % len(chatter)] + " (%d)" % i, 1 if i % 2 == 0 else 3, [LI])
add(t + 20000, 0, "报销单已经交到财务了吗？", 1, [WANG])
add(t + 20100, 1, "交了，报销单和发票都在附件里", 3, [WANG], files=[("报销单.xlsx", 48213), ("发票.pdf", 1203345)])
add(t + 20200, 1, "会议纪要发给大家", 4, [WANG, LI], party_states=[3, 4])
add(t + 20300, 0, "这是一条封装的消息", 0, [WANG], flags=1)
add(t + 20400, 1, "下周一记得带上报销单", 5, [WANG])
add(t + 20500, 1, "我马上到", 2, [WANG])
add(t + 19000, 0, "Zhao here: the report is ready", 0, [ZHAO])
db.commit()
db.close()
PY
chmod 600 "$data/history.sqlite"

start_desktop :83 1100x760

open_history() { # language, picture prefix, search text
    LANG=$1 build/src/app/quill &
    quill=$!
    sleep 2
    printf '10040\n' >"$QUILL_TEST_COMMAND_FILE"
    kill -USR1 $quill
    sleep 2
    local win='' w
    # Searching by a name that is not ASCII finds nothing: the names are compared here.
    for w in $(xdotool search --pid $quill --name .); do
        [[ "$(xdotool getwindowname "$w")" == "$4" ]] && win=$w
    done
    xdotool windowactivate --sync "$win"
    xdotool windowsize "$win" 1000 640
    sleep 1
    import -frame -window "$win" "$out/$2.png"
    xdotool type --delay 50 "$3"
    xdotool key Return
    sleep 1
    import -frame -window "$win" "$out/$2-search.png"
    # The long conversation, the second peer: its first page, then its end after Ctrl+End
    # in its list (places in the window of the size set above).
    xdotool mousemove --window "$win" 60 88 click 1
    sleep 1
    import -frame -window "$win" "$out/$2-long.png"
    xdotool mousemove --window "$win" 600 150 click 1
    xdotool key ctrl+End
    sleep 1
    xdotool key ctrl+End
    sleep 1
    import -frame -window "$win" "$out/$2-long-end.png"
    kill -TERM $quill
    wait $quill || true
}

unset LC_ALL LC_MESSAGES
open_history zh_CN.UTF-8 history-zh '报销单' '聊天记录'
open_history en_US.UTF-8 history-en 'report' 'Message History'
echo "screenshots in $out"
