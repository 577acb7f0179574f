#pragma once

// Copying and moving whole items between open directories. Every entry is
// reached through its parent's descriptor and never through a symbolic
// link, so a link planted in a tree is copied as a link and nothing is ever
// read or written through it. Nothing copied carries a set-uid or set-gid
// bit. Failures throw PlatformError naming the operation, the path and the
// OS's reason.

#include <functional>
#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/progress.h"

namespace vesk::platform {

// Copies entry `fromName` of `from` (a file, a symbolic link as a link, or a
// directory with its whole content, hidden entries included) to `toName` of
// `to`, which must not exist yet. Times, permission bits (less set-uid and
// set-gid) and "user." extended attributes are kept; directories get 0700
// instead of their own mode with DirectoryAccess::ownerOnly. When
// `fromName` itself is a link, `top` says whether the link or what it points
// to is copied. Sockets, FIFOs and devices inside a tree are left out: they
// hold no data of their own. A file whose copy fails is not left behind.
// `copied` (when given) hears each regular file once it is copied, and its
// bytes as copyFileData tells them.
void copyEntry(const Directory& from, std::string_view fromName, const Directory& to,
               std::string_view toName, TopLink top, DirectoryAccess directories,
               const Advance& copied = {});

// Moves entry `fromName` of `from` to `toName` of `to`, which must not exist
// yet: one rename where both lie on one file system. Across file systems the
// item is copied (as copyEntry does, links as links) and removed entry by
// entry, each only once its copy is complete; what appears or changes in the
// item meanwhile is copied too, so whatever stands there when it is removed
// is at the destination.
void moveEntry(const Directory& from, std::string_view fromName, const Directory& to,
               std::string_view toName, DirectoryAccess directories);

// Puts a copy of entry `fromName` of `from` (as copyEntry copies it, the
// top item itself never followed; directories keep their own mode) at
// `name` of `to`, replacing whatever stands there as a whole: a file, a
// link (never what it points to) or a directory with everything in it. The
// copy is made under a temporary name beside `name` (temporaryName) and
// takes its place in one step only once it is complete; the old item is
// removed after. At every moment `name` holds the whole old item or the
// whole copy, never a mix or a half-written file. Ours goes again on
// failure; what dead writers left is for sweepStaleTemporariesIn.
// `copied` (when given) hears the copy's files and bytes as copyEntry's
// does.
// With `keepOld` given, the old item is handed to it at its temporary name
// in `to` the moment it has left `name`, instead of being removed.
void replaceEntryWithCopy(const Directory& from, std::string_view fromName, const Directory& to,
                          std::string_view name, const Advance& copied = {},
                          const std::function<void(const Directory& directory,
                                                   const std::string& temporary)>& keepOld = {});

// Puts entry `fromName` of `from` itself back at `name` of `to` by a
// rename, replacing whatever stands there as a whole; where the two lie on
// different file systems, a copy is put there instead (replaceEntryWithCopy)
// and `fromName` stays. What stood at `name` first steps aside under a
// temporary name (temporaryName) and is removed after, so at every moment
// the item is either still at `fromName` or already at `name`: a process
// that dies in between leaves only the temporary, for
// sweepStaleTemporariesIn. Needs no room on the disk for the item itself.
void replaceEntryWithMove(const Directory& from, std::string_view fromName, const Directory& to,
                          std::string_view name);

// Whether entries `nameA` of `a` and `nameB` of `b` (links not followed)
// are alike as a copy untouched since it was made: regular files with the
// same mode, size, modification time and bytes, links with the same
// target, directories with alike entries of the same names (whatever their
// own modes: a backup makes the folders it copies private). False when either cannot be read.
bool sameItem(const Directory& a, std::string_view nameA, const Directory& b,
              std::string_view nameB);

// Puts a copy of entry `fromName` of `from` (a link or a file) at `name` of
// `to` in the place of the empty folder standing there, or at the free
// name: the copy is made under a temporary name and swapped with the
// folder in one step, and the folder is removed after, so that `name`
// never stands empty. False, and the folder back in its place, when
// something was saved into the folder meanwhile.
bool replaceEmptyFolderWithCopy(const Directory& from, std::string_view fromName,
                                const Directory& to, std::string_view name,
                                const Advance& copied = {});

// Removes entry `name` of `directory` (a file, a link but never its target,
// or a directory with everything in it) so that the name never holds a
// partly removed directory: the item leaves the name in one rename, and is
// then removed under its temporary name, which a sweep of the directory
// (sweepStaleTemporariesIn) clears if the process dies meanwhile. Nothing
// there is no error.
void removeEntryWhole(const Directory& directory, std::string_view name);

}  // namespace vesk::platform
