#pragma once
// The history file's tables and their versions (PRAGMA user_version). Each migration
// brings a file from one version to the next in a transaction of its own, so a file of
// any earlier version opens, and one stopped half way is still a whole version.
#include "history/sqlitedb.h"

constexpr int HIST_SCHEMA_VERSION = 2;

enum class SchemaCheck {
    Ready, // at HIST_SCHEMA_VERSION now
    Newer, // written by a newer program: left alone
    Alien, // a database of something else: no version, yet tables in it
};

// What the file holds, read without writing a byte: Ready also for an older version or an
// empty file (MigrateSchema brings them up), so that a file not ours is moved aside as it
// was found.
SchemaCheck InspectSchema(SqlDb &db);

// Brings db up to HIST_SCHEMA_VERSION (an empty file gets the whole schema). Throws
// SqlError when a step fails; steps already done stay done.
SchemaCheck MigrateSchema(SqlDb &db);
