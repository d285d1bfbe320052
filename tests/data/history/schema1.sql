-- A history file of the first schema (version 1), as that version wrote it: a message
-- from li opened, a sealed one still unread, one sent to li and wang. The test builds the
-- file from this text and opens it with the current store.
PRAGMA user_version = 1;
CREATE TABLE message (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time INTEGER NOT NULL,
    direction INTEGER NOT NULL CHECK (direction IN (0, 1)),
    packet_no INTEGER NOT NULL,
    text TEXT NOT NULL,
    flags INTEGER NOT NULL,
    state INTEGER NOT NULL CHECK (state BETWEEN 0 AND 5),
    closed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX message_time ON message (time, id);
CREATE INDEX message_unread ON message (time, id) WHERE direction = 0 AND state = 0 AND closed = 0;
CREATE TABLE peer (
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL COLLATE NOCASE,
    host TEXT NOT NULL COLLATE NOCASE,
    UNIQUE (user, host)
);
CREATE TABLE party (
    message_id INTEGER NOT NULL REFERENCES message (id),
    ord INTEGER NOT NULL,
    peer_id INTEGER NOT NULL REFERENCES peer (id),
    user TEXT NOT NULL,
    host TEXT NOT NULL,
    nick TEXT NOT NULL,
    grp TEXT NOT NULL,
    addr INTEGER NOT NULL,
    port INTEGER NOT NULL,
    state INTEGER NOT NULL CHECK (state BETWEEN 0 AND 5),
    time INTEGER NOT NULL,
    PRIMARY KEY (message_id, ord)
) WITHOUT ROWID;
CREATE INDEX party_peer ON party (peer_id, time, message_id);
CREATE INDEX party_queued ON party (message_id) WHERE state = 5;
CREATE TABLE attachment (
    message_id INTEGER NOT NULL REFERENCES message (id),
    ord INTEGER NOT NULL,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    kind INTEGER NOT NULL CHECK (kind IN (0, 1)),
    file_id INTEGER NOT NULL,
    path TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (message_id, ord)
) WITHOUT ROWID;
CREATE VIRTUAL TABLE search USING fts5 (
    body, names, content = '', tokenize = 'unicode61 remove_diacritics 2'
);
INSERT INTO peer (id, user, host) VALUES (1, 'li', 'PC7'), (2, 'wang', 'PC9');
INSERT INTO message (id, time, direction, packet_no, text, flags, state, closed) VALUES
    (1, 1700000000, 0, 100, '明天开会 meeting at 10', 4, 1, 1),
    (2, 1700000060, 0, 101, '秘密', 1, 0, 0),
    (3, 1700000120, 1, 5000, 'OK, 收到', 0, 4, 0);
INSERT INTO party (message_id, ord, peer_id, user, host, nick, grp, addr, port, state, time) VALUES
    (1, 0, 1, 'li', 'PC7', '李', '研发', 167772165, 2425, 0, 1700000000),
    (2, 0, 1, 'li', 'PC7', '李', '研发', 167772165, 2425, 0, 1700000060),
    (3, 0, 1, 'LI', 'pc7', '李', '研发', 167772165, 2425, 3, 1700000120),
    (3, 1, 2, 'wang', 'PC9', '王', '', 167772166, 2426, 4, 1700000120);
INSERT INTO attachment (message_id, ord, name, size, kind, file_id, path) VALUES
    (1, 0, '报告.pdf', 1234, 0, 0, '/home/me/下载/报告.pdf');
INSERT INTO search (rowid, body, names) VALUES
    (1, ' 明  天  开  会  meeting at 10', 'li
PC7
 李 
 研  发 
 报 告 .pdf
'),
    (2, '', 'li
PC7
 李 
 研  发 
'),
    (3, 'OK,  收  到 ', 'LI
pc7
 李 
 研  发 
wang
PC9
 王 

');
