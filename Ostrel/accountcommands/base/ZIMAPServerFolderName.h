#pragma once
// Folder names between the mirror and the server. The program names an IMAP
// folder everywhere by its mirror name, whose separator is always "/"; the
// server separates with its own delimiter, which may be another character.
// A name part that holds the other side's separator cannot be carried over:
// it would be split into folders, or two parts joined into one, so that a
// copy or a deletion reached another mailbox. Such a folder is left out on
// either side (with a log line) instead of being mapped to another one, so
// every name that maps maps back to itself.
//
// Store operations run on the command's thread with its connected store and
// may ask the server (NAMESPACE, LIST); the mapping of a name alone is pure.

#include <QString>

class ZIMAPStore;

// The server's name of a mirror name, and the server's delimiter for it in
// *delimiter (a byte: 0 none, 255 unknown). The delimiter is the one of the
// server's namespace for the name's first part, else (no namespace) the
// root folder's, or for a first part beginning with "#" that folder's own.
// Null, with 255, for a null name; null (logged) when a part of the name
// holds a delimiter other than "/".
QString ZIMAPServerFolderName(ZIMAPStore &store, const QString &mirrorName, quint8 *delimiter);

// The mirror's name of a server's full name under its delimiter (0 or "/":
// the name as it is). Null for a null name, and null (logged) when a part of
// it holds "/".
QString ZIMAPMirrorFolderName(const QString &serverName, quint8 delimiter);
