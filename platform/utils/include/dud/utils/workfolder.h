// A folder of the program's own in the system's temporary folder for the parts of a file being
// written or read (a state packed or unpacked) or a file handed to another program (the picture
// for the image viewer), named "<program>-work-XXXXXX" and locked by its
// maker for as long as it lives: the lock goes with the maker, so what a killed run left is told
// from a folder in use by another run, and removeAbandonedWorkFolders() removes it.
#pragma once

#include <QTemporaryDir>

namespace dud::utils {

// Held by value or by a shared_ptr made for it (QTemporaryDir's destructor is not virtual).
class WorkFolder : public QTemporaryDir
{
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // The start of the names of these folders in the temporary folder.
    static QString namePrefix();

private:
    int m_lock = -1;
};

// Removes from the system's temporary folder every work folder of this user whose maker is gone
// (its lock free); an empty one only once a few seconds old (it may be between its making and its
// lock). Folders in use by another run, of other users, links and anything of another name stay.
// Called at start and before a state is saved.
void removeAbandonedWorkFolders();

} // namespace dud::utils
