#pragma once
// ZImportOptionManager: the one owner of the import-option pop-up that the
// mbox import's open panel and the mail-application import panel show:
// mark the imported messages read (tag 0), unread (tag 1), or leave their
// flags as they come (tag 2).
//
// There is no interface file: each call builds a fresh accessory view (a
// label and the pop-up) that the caller owns. Main thread only.

#include <memory>

class QComboBox;
class QWidget;
class ZFlags;

class ZImportOptionManager {
public:
    static constexpr int markReadTag = 0;
    static constexpr int markUnreadTag = 1;
    static constexpr int leaveFlagsTag = 2;

    static ZImportOptionManager &sharedInstance();

    // A new accessory view without parent (the caller owns it) holding the
    // pop-up, "mark read" selected, handed out through the pointers (a null
    // view pointer gives no pop-up either: it would have no owner). Always
    // true: nothing has to be loaded.
    bool getAccessoryView(QWidget **accessoryView, QComboBox **popUp) const;
    // From the tag of the pop-up's selected item: tag 1 gives Seen and NO
    // (remove), tag 2 no flags and NO, any other tag Seen and YES (add).
    // Without a pop-up: no flags, NO, and the answer false.
    bool getFlags(std::shared_ptr<ZFlags> *flags, bool *add, const QComboBox *popUp) const;

private:
    ZImportOptionManager() = default;
};
