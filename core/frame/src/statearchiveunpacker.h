// Unpacking of a user state archive: plain files and folders only, inside the folder it is
// unpacked into, within a bound on its entries and on the bytes it unpacks to.
#pragma once

#include <QString>

#include <expected>

namespace dud::core {

enum class StateArchiveError
{
    CannotOpen,     // missing, unreadable, or not an archive
    NotRegularFile, // a folder, FIFO, socket or device
    FileTooLarge,   // a file larger than a state archive may be
    RefusedEntry,   // a link or another kind of entry, or a name that leaves the folder
    TooManyEntries, // more entries than a state may have
    TooLarge,       // more unpacked bytes than a state may have
    CannotUnpack,   // an entry could not be read: the archive is damaged
    CannotWrite,    // the folder it unpacks into could not be written (a full disk)
};

// Unpacks `archive` into the existing, empty folder `folder`. Every entry is checked before the
// first one is written; an archive that unpacks to more than its entries declared stops there.
std::expected<void, StateArchiveError> unpackStateArchive(const QString& archive, const QString& folder);

} // namespace dud::core
