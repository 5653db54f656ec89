#!/usr/bin/python3
"""The program as a user meets it: one scenario a run, each from a fresh
data folder (the run script gives it a temporary HOME, a private session
bus and an unlocked keyring).

usage: scenarios.py PROGRAM PEERS FAILURE-FOLDER SCENARIO
"""

import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenario_harness import (Harness, ScenarioFailure, describe, has_state, identity, text_of,  # noqa: E402
                              walk)
from scenario_harness import fill_account_pages  # noqa: E402

SEEDED = 300
PASSWORD = "secret1"


# --- what several scenarios do -----------------------------------------------

def main_window(h):
    """The main window: its title follows the folder shown, its folder list
    does not."""
    def find():
        for window in h.windows():
            if window.getRole() == pyatspi.ROLE_FRAME and h.find("Folders", pyatspi.ROLE_TREE, root=window):
                return window
        return None
    return h.wait_for(find, what="the main window")


def focus_main(h):
    h.focus_window(main_window(h).name)


def tab_to(h, name=None, role=None, limit=40):
    """Moves the focus with Tab alone until it is on the named control (a
    pop-up is named by its label)."""
    for _ in range(limit):
        node = h.focused()
        if node is not None and (name is None or node.name == name) and (role is None or node.getRole() == role):
            return node
        h.key("Tab")
    raise ScenarioFailure("Tab never reached %s %r (focus on %s)" % (role or "", name, describe(h.focused())))


def type_into(h, name, text):
    tab_to(h, name)
    h.key("ctrl+a")
    h.type(text)


def add_imap_account(h, password):
    """Adds the Dovecot account from the main window's "Add Account..." with
    the keyboard only, and closes the preferences window, which keeps it."""
    open_new_account(h)
    fill_new_account(h, password)


def open_new_account(h):
    focus_main(h)
    tab_to(h, "Add Account...")
    h.key("space")
    h.wait_focus(role=pyatspi.ROLE_COMBO_BOX)  # the kind of account: IMAP


def fill_new_account(h, password):
    fill_account_pages(h, password=password)


def message_table(h):
    return h.wait_find("Messages", pyatspi.ROLE_TABLE)


def row_count(table):
    try:
        return table.queryTable().nRows
    except Exception:
        return -1


def quit_program(h):
    focus_main(h)
    h.key("ctrl+q")
    try:
        status = h.program.wait(120)
    except Exception:
        raise ScenarioFailure("Quit did not end the program")
    if status != 0:
        raise ScenarioFailure("the program ended with status %s" % status)


def open_inbox(h, count):
    """Opens the account in the folder list and shows its Inbox, by keyboard;
    waits for count messages in the list."""
    focus_main(h)
    tab_to(h, "Folders")
    account = h.wait_find(role=pyatspi.ROLE_TABLE_CELL, root=h.find("Folders"), bulky=True)
    # The check at start makes the account's folders: wait for them.
    h.wait_for(lambda: inbox_cell(h) or has_state(account, pyatspi.STATE_EXPANDABLE),
               timeout=120, what="the account's folders")
    h.key("plus")  # opens the account's folders
    h.wait_for(lambda: inbox_cell(h), what="the Inbox in the folder list")
    h.key("Down")
    table = message_table(h)
    try:
        h.wait_for(lambda: row_count(table) == count, timeout=240, what="the messages")
    except ScenarioFailure:
        raise ScenarioFailure("the list shows %d messages, not %d" % (row_count(table), count))
    return table


def inbox_cell(h):
    tree = h.find("Folders", pyatspi.ROLE_TREE)
    for node in walk(tree, bulky=True):
        if node.getRole() == pyatspi.ROLE_TABLE_CELL and node.name.startswith("Inbox"):
            return node
    return None


def set_up_account(h, seeded, password=PASSWORD):
    """Seeds the server, adds the account by keyboard and restarts the
    program, which checks the account's mail as it starts."""
    with h.step("seed the server"):
        h.peers_command("seed %d" % seeded)
    with h.step("start"):
        h.start_program()
        main_window(h)
    with h.step("add the account by keyboard"):
        add_imap_account(h, password)
    with h.step("quit after adding", ends_program=True):
        quit_program(h)
    with h.step("start again"):
        h.start_program()
        main_window(h)


# --- the scenarios ------------------------------------------------------------

def first_start(h):
    with h.step("the main window offers to add an account"):
        h.start_program()
        window = main_window(h)
        h.wait_find("Add Account...", pyatspi.ROLE_PUSH_BUTTON, root=window)
    with h.step("quit ends the program cleanly", ends_program=True):
        quit_program(h)


def imap_account_by_keyboard(h):
    set_up_account(h, SEEDED)
    with h.step("the password is in the keyring"):
        found = subprocess.run(["secret-tool", "lookup", "server", "127.0.0.1", "account", h.state["user"]],
                               capture_output=True, text=True).stdout
        if found != PASSWORD:
            raise ScenarioFailure("the keyring holds %r for the account" % found)
    with h.step("the check at start brings the Inbox"):
        open_inbox(h, SEEDED)
    with h.step("a message opens in the preview"):
        tab_to(h, "Messages")
        h.key("Down")
        shown = h.wait_text("Body of seeded message ", root=main_window(h))
        number = re.search(r"Body of seeded message (\d+)\.", text_of(shown)).group(1)
    with h.step("a message opens in its own window"):
        h.key("ctrl+o")
        subject = "Seeded message " + number
        viewer = h.wait_for(lambda: next((w for w in h.windows() if subject in (w.name or "")), None),
                            what="a viewer window for %r" % subject)
        h.wait_text("Body of seeded message %s." % number, root=viewer)


def bad_password(h):
    set_up_account(h, 3, password="wrong-password")
    with h.step("one readable alert"):
        alert = h.wait_for(lambda: alerts(h), what="an alert about the refused password")
        texts = " ".join(all_text(node) for node in alert)
        print("alert:", texts)
        if "password" not in texts.lower() and "authentication" not in texts.lower():
            raise ScenarioFailure("the alert does not say what went wrong: %r" % texts)
        if len(alert) != 1:
            raise ScenarioFailure("%d alerts, not one: %r" % (len(alert), texts))
    with h.step("the program goes on"):
        # OK closes the alert; no other follows, and the main window stays.
        h.press(h.wait_find("OK", pyatspi.ROLE_PUSH_BUTTON, root=alert[0]))
        h.wait_for(lambda: not alerts(h), what="the alert closed")
        time.sleep(3)
        if alerts(h):
            raise ScenarioFailure("another alert came: %r" % " ".join(all_text(node) for node in alerts(h)))
        h.wait_find("Folders", pyatspi.ROLE_TREE, root=main_window(h))


def alerts(h):
    return [w for w in h.windows() if w.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)]


def all_text(root):
    return " ".join(filter(None, ((node.name or "") + " " + text_of(node) for node in walk(root))))


# Faults the sweep finds today and lets pass; none.
KNOWN_FAULTS = ()

# Roles that tell a screen reader nothing about what a control is.
NO_ROLE = {pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID, pyatspi.ROLE_REDUNDANT_OBJECT}


def sweep(h, label):
    """Tab alone goes round the active window; every control it reaches has
    a name and a role. Returns the faults; prints the enabled controls Tab
    never reaches (a toolbar's buttons, reached by the menus instead)."""
    faults = []
    try:
        cycle = h.tab_cycle()
    except ScenarioFailure as failure:
        return ["%s: %s" % (label, failure)]
    seen = {identity(node) for node in cycle}
    for node in cycle:
        if not (node.name or "").strip():
            faults.append("%s: a %s without a name" % (label, node.getRoleName()))
        if node.getRole() in NO_ROLE:
            faults.append("%s: %r has no role" % (label, node.name))
    window = h.active_window()
    skipped = [describe(node) for node in walk(window)
               if has_state(node, pyatspi.STATE_FOCUSABLE) and has_state(node, pyatspi.STATE_ENABLED)
               and node.getRole() not in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU, pyatspi.ROLE_PAGE_TAB)
               and identity(node) not in seen]
    print("%s: Tab goes round %d controls: %s" % (label, len(cycle), ", ".join(describe(n) for n in cycle)))
    if skipped:
        print("%s: Tab does not reach %s" % (label, ", ".join(skipped)))
    return faults


def accessibility(h):
    faults = []
    with h.step("the preferences window"):
        h.peers_command("seed 3")
        h.start_program()
        open_new_account(h)
        faults += sweep(h, "preferences")
    with h.step("the main window"):
        # An account, so that the list, the preview and a viewer have mail.
        fill_new_account(h, PASSWORD)
        quit_program(h)
        h.start_program()
        open_inbox(h, 3)
        tab_to(h, "Messages")
        h.key("Down")
        h.wait_text("Body of seeded message ", root=main_window(h))
        faults += sweep(h, "main window")
    with h.step("a viewer window"):
        tab_to(h, "Messages")
        h.key("ctrl+o")
        viewer = h.wait_for(lambda: next((w for w in h.windows() if (w.name or "").startswith("Seeded message")),
                                         None), what="a viewer window")
        h.wait_for(lambda: h.active_window() is not None and h.active_window().name == viewer.name,
                   what="the viewer active")
        faults += sweep(h, "viewer")
    with h.step("report"):
        known = [fault for fault in faults if fault in KNOWN_FAULTS]
        for fault in known:
            print("known fault:", fault)
        new = [fault for fault in faults if fault not in known]
        if new:
            raise ScenarioFailure("accessibility faults:\n  " + "\n  ".join(new))


def screenshot(h):
    """The README's picture: a few messages, one of them in the preview.
    Written to the failure folder's place as main-window.png."""
    set_up_account(h, 12)
    with h.step("show a message"):
        open_inbox(h, 12)
        tab_to(h, "Messages")
        h.key("Down")
        h.wait_text("Body of seeded message ", root=main_window(h))
        os.makedirs(h.failures, exist_ok=True)
        h.picture_of(main_window(h).name, os.path.join(h.failures, "main-window.png"))


# The scenario files below use the steps above from this module.
sys.modules.setdefault("scenarios", sys.modules[__name__])
import scenarios_mail  # noqa: E402
import scenarios_offline  # noqa: E402
import scenarios_rules  # noqa: E402
import scenarios_big  # noqa: E402

SCENARIOS = {
    "first-start": first_start,
    "imap-account": imap_account_by_keyboard,
    "bad-password": bad_password,
    "accessibility": accessibility,
    "screenshot": screenshot,
    "reply": scenarios_mail.reply,
    "messages": scenarios_mail.messages,
    "sort-thread": scenarios_mail.sort_thread,
    "pop3": scenarios_mail.pop3,
    "big-message": scenarios_mail.big,
    "filing": scenarios_offline.filing,
    "offline": scenarios_offline.offline,
    "restore": scenarios_offline.restore,
    "server-gone": scenarios_offline.server_gone,
    "rules": scenarios_rules.rules,
    "pop3-filter": scenarios_rules.pop3_filter,
    "queued": scenarios_rules.queued,
    "full-disk": scenarios_rules.full_disk,
    "ten-thousand": scenarios_big.ten_thousand,
}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in SCENARIOS:
        print(__doc__.strip(), "\nscenarios:", ", ".join(SCENARIOS), file=sys.stderr)
        return 2
    program, peers, failures, scenario = sys.argv[1:]
    try:
        with Harness(scenario, program, peers, failures) as h:
            SCENARIOS[scenario](h)
    except ScenarioFailure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed:", scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
