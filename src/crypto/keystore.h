#pragma once
// The key containers: one PEM file per own key pair in a folder closed to others, written
// atomically. Private keys go nowhere else.
#include <string>

#include "crypto/ossl.h"

// $XDG_DATA_HOME/Brennick/keys (~/.local/share/Brennick/keys); empty without a home.
std::string KeyStoreDir();

// dir/<name>.<user>.pem; bytes of the user name other than letters, digits, '.', '_' and
// '-' are written %XX, so no name leaves the folder.
std::string ContainerPath(const std::string &dir, const char *name, const char *user);

// Creates the folder (0700) when missing. False when it cannot be made or is open to others.
[[nodiscard]] bool OpenKeyFolder(const std::string &dir);

// The pair kept in the container at path; when there is none, a new pair of bits bits is
// generated and stored (0600). Null when the file is unreadable or damaged (errno EBADMSG)
// or the new pair cannot be stored.
PkeyPtr GetOrCreatePair(const std::string &path, int bits);

// Removes the container; true when it is gone.
bool DestroyContainer(const std::string &path);
