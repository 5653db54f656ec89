#pragma once
// ZMenuItemValidator: a receiver of menu items that decides, before the menu
// shows, whether an item it would carry out is enabled, and may change the
// item's title, check mark and tag to show its state. A receiver without
// it enables every item it answers. Main thread only.

struct ZMenuItem;

class ZMenuItemValidator {
public:
    virtual ~ZMenuItemValidator() = default;
    virtual bool validateMenuItem(ZMenuItem &item) = 0;
};
