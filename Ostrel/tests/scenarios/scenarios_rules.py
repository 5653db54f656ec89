"""Mail that sorts itself and mail that waits: a rule made in the Rules pane
filing new mail on the server and the junk filter, trained through the
program, marking a junk message; a POP3 account downloading through a
download filter; a message queued offline and sent once, with the program
killed during the replay; a full disk during a download.
Registered in scenarios.py's table; run through it.
"""

import ctypes
import email
import email.policy
import errno
import os
import re
import signal
import subprocess
import time

import pyatspi

from scenario_harness import (LineProxy, ScenarioFailure, describe, fill_account_pages, has_state, menu_by_keyboard,
                              text_of, walk)
from scenarios import (alerts, all_text, focus_main, main_window, message_table, open_inbox, open_new_account,
                       quit_program, row_count, tab_to, type_into)
from scenarios_mail import add_message, add_outgoing_server, choose_pop_up, crlf, start_with_account, window_titled
from scenarios_offline import (CHANGE, Server, choose_message, kill_at, list_rows, make_server_folder, menu_item,
                               saved_online, show_inbox, take_offline)


def message(sender, subject, day, body):
    return crlf("""From: %s
To: Alice Example <alice@example.org>
Subject: %s
Date: %s Mar 2026 09:00:00 +0000
Message-ID: <%s-%s@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8

%s
""" % (sender, subject, day, re.sub(r"\W+", "-", subject.lower()), day, body))


# --- the rule and filter sheets -------------------------------------------------

def open_preferences_pane(h, label):
    """The preferences window on the pane with the label, by keyboard:
    Mailbox > Accounts... opens the window (unless it is open and has the
    keyboard); Ctrl+F5 goes into its toolbar, Space on Show All shows the
    panes' icons, the arrows reach the pane's icon and Return opens it.
    Returns the window's title."""
    window = h.active_window()
    if window is None or window.name == main_window(h).name:
        focus_main(h)
        main = main_window(h).name
        menu_by_keyboard(h, "Mailbox", "Accounts\u2026")
        h.wait_for(lambda: (w := h.active_window()) is not None and w.name != main, what="the preferences window")
    h.key("ctrl+F5")
    h.wait_focus("Show All")
    h.key("space")
    for _ in range(20):
        if current_icon(h) == label:
            break
        h.key("Right")
    else:
        raise ScenarioFailure("the arrows never reached the pane %r (at %r)" % (label, current_icon(h)))
    h.key("Return")
    h.wait_find("New\u2026", pyatspi.ROLE_PUSH_BUTTON, root=h.active_window())
    return h.active_window().name


def current_icon(h):
    """The name of the preferences overview's current icon."""
    window = h.active_window()
    for node in walk(window, bulky=True) if window is not None else ():
        try:
            if node.getRole() == pyatspi.ROLE_LIST_ITEM and (has_state(node, pyatspi.STATE_FOCUSED)
                                                             or has_state(node, pyatspi.STATE_SELECTED)):
                return node.name
        except Exception:
            continue
    return None


def focused_in_rows(h):
    """The focused control of the active window, rows included: a sheet's
    criteria and actions are rows of a list."""
    window = h.active_window()
    for node in walk(window, bulky=True) if window is not None else ():
        if has_state(node, pyatspi.STATE_FOCUSED) and node.getRole() != pyatspi.ROLE_PAGE_TAB:
            return node
    return None


def tab_to_in_rows(h, name, role=None, limit=40):
    """Tab until the focus is on the named control, rows included."""
    for _ in range(limit):
        node = focused_in_rows(h)
        if node is not None and node.name == name and (role is None or node.getRole() == role):
            return node
        h.key("Tab")
    raise ScenarioFailure("Tab never reached %r (focus on %s)" % (name, describe(focused_in_rows(h))))


def choose_in_pop_up(h, name, wanted, limit=30):
    """Moves the named pop-up's choice with Down (from its first item, Home)
    until its text says wanted."""
    node = tab_to_in_rows(h, name, pyatspi.ROLE_COMBO_BOX)
    if text_of(node) != wanted:
        h.key("Home")
    for _ in range(limit):
        try:
            h.wait_for(lambda: text_of(focused_in_rows(h)) == wanted, 1, "the choice %r" % wanted)
            return
        except ScenarioFailure:
            h.key("Down")
    raise ScenarioFailure("the pop-up %r never showed %r (it shows %r)" % (name, wanted,
                                                                      text_of(focused_in_rows(h))))


def choose_from_list(h, name, wanted):
    """Chooses in a row's pop-up as a keyboard user does: its list opened
    (Alt+Down), the item's first letters typed, Return. (An arrow on the
    closed pop-up chooses at once and moves the focus on to the row's
    next field.)"""
    tab_to_in_rows(h, name, pyatspi.ROLE_COMBO_BOX)
    h.key("alt+Down")
    time.sleep(0.5)
    h.type(wanted)
    h.key("Return")


def new_sheet(h, pane, title, description, subject_word):
    """In the pane: New..., the sheet's description and its one criterion,
    "Subject contains subject_word", by keyboard."""
    tab_to(h, "New\u2026", pyatspi.ROLE_PUSH_BUTTON)
    h.key("space")
    h.wait_for(lambda: (w := h.active_window()) is not None and w.name == title, what="the %r sheet" % title)
    type_into(h, "Description", description)
    choose_from_list(h, "Criterion", "Subject")
    # The comparison stays "contains", the first.
    tab_to_in_rows(h, "Comparison", pyatspi.ROLE_COMBO_BOX)
    tab_to_in_rows(h, "Value")
    h.key("ctrl+a")
    h.type(subject_word)


def end_sheet(h, pane, title):
    """OK, then the pane's window closed (Ctrl+W), which keeps what is made."""
    ok = tab_to_in_rows(h, "OK", pyatspi.ROLE_PUSH_BUTTON)
    if not has_state(ok, pyatspi.STATE_ENABLED):
        raise ScenarioFailure("OK is disabled: %r" % all_text(h.active_window()))
    h.key("space")
    h.wait_for(lambda: all(w.name != title for w in h.windows()), what="the %r sheet closed" % title)
    h.focus_window(pane)
    h.key("ctrl+w")
    h.wait_for(lambda: all(w.name != pane for w in h.windows()), what="the preferences window closed")


def choose_folder(h, folder):
    """In the folder chooser: the account opened (+), Down to the folder,
    Return; the keyboard given back to the sheet under it."""
    window = h.window_named("Choose a Folder")
    h.wait_for(lambda: (w := h.active_window()) is not None and w.name == window.name, what="the chooser active")
    for _ in range(30):
        cell = focused_cell(window)
        if cell is not None and cell.name.startswith(folder):
            break
        if cell is not None and has_state(cell, pyatspi.STATE_EXPANDABLE) and not has_state(
                cell, pyatspi.STATE_EXPANDED):
            h.key("plus")
            time.sleep(0.3)
        h.key("Down")
        time.sleep(0.2)
    else:
        raise ScenarioFailure("Down never reached the folder %r in the chooser" % folder)
    h.key("Return")
    h.wait_for(lambda: all(w.name != window.name for w in h.windows()), what="the chooser closed")


def focused_cell(root):
    for node in walk(root, bulky=True):
        try:
            if node.getRole() == pyatspi.ROLE_TABLE_CELL and has_state(node, pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
    return None


# --- a rule and the junk filter ---------------------------------------------------

OFFER = message("Prize Desk <winner@prizes.example>", "Claim your lottery jackpot prize now", 2,
                "Dear winner, your lottery jackpot prize waits: claim it now with your bank details.")
NEWSLETTER = message("Garden Club <news@garden.example>", "Garden club meeting notes", 3,
                     "The tomatoes did well this year; bring seeds to the next meeting.")
# The new mail of the next check: one the rule files, one junk.
RECEIPT = message("Shop <orders@shop.example>", "Receipt for order 4411", 4,
                  "Thank you for shopping here. The parcel leaves the warehouse tomorrow.")
OFFER_AGAIN = message("Prize Desk <winner@prizes.example>", "Claim your lottery jackpot prize now", 5,
                      "Dear winner, your lottery jackpot prize waits: claim it now with your bank details.")


# The server's keywords for the junk marks (the standard ones, or the
# program's own names).
JUNK = {"$Junk", "Junk"}
NOT_JUNK = {"$NotJunk", "NotJunk", "NonJunk"}


def toggle_junk(h, subject, junk):
    """Message > Mark as Junk on the message, and the server told: a junk
    keyword set (junk) or a not-junk one and no junk one (not)."""
    choose_message(h, subject)
    menu_item(h, "Message", "Mark as Junk")  # a toggle: checked while junk

    def told(flags):
        return flags is not None and (flags & JUNK if junk else flags & NOT_JUNK and not flags & JUNK)
    try:
        h.wait_for(lambda: told(inbox_flags(h, subject)), 120, "%r marked on the server" % subject)
    except ScenarioFailure:
        with Server(h) as server:
            raise ScenarioFailure("%r is not marked %s on the server: %r" % (
                subject, "junk" if junk else "not junk", server.messages("INBOX")))


def inbox_flags(h, subject):
    """The flags of the one message with the subject in the server's Inbox;
    None when it is not there once."""
    with Server(h) as server:
        copies = (server.messages("INBOX") or {}).get(subject) or []
    return copies[0] if len(copies) == 1 else None


def verdict(data):
    """bogofilter's word on the message, from the word list the program
    trained (the default one in HOME)."""
    return subprocess.run(["bogofilter", "-v"], input=data, capture_output=True).stdout.decode().strip()


def rules(h):
    """The junk filter trained through the program and a rule made in the
    Rules pane; the next check files the receipt into its folder and marks
    the offer junk, on the server."""
    make_server_folder(h, "Receipts")
    start_with_account(h, [OFFER, NEWSLETTER])
    with h.step("train the junk filter"):
        # Junk from one message; not junk from the other, which the
        # filter learns by taking back a mark (junk, then not junk).
        toggle_junk(h, "Claim your lottery jackpot prize now", True)
        toggle_junk(h, "Garden club meeting notes", True)
        toggle_junk(h, "Garden club meeting notes", False)
    with h.step("a rule made in the Rules pane"):
        pane = open_preferences_pane(h, "Rules")
        new_sheet(h, pane, "Rule", "Receipts to their folder", "Receipt")
        # The new action is "Move to folder".
        tab_to_in_rows(h, "Choose the folder", pyatspi.ROLE_PUSH_BUTTON)
        h.key("space")
        choose_folder(h, "Receipts")
        h.focus_window("Rule")
        folder = h.wait_find("Folder", pyatspi.ROLE_TEXT, root=h.window_named("Rule"), bulky=True)
        h.wait_for(lambda: text_of(folder).startswith("Receipts"), what="Receipts chosen for the rule")
        end_sheet(h, pane, "Rule")
    with h.step("the next check files and judges the new mail"):
        add_message(h, "receipt.eml", RECEIPT)
        add_message(h, "offer-again.eml", OFFER_AGAIN)
        focus_main(h)
        h.key("shift+ctrl+n")  # Get New Mail
        seen = {}

        def sorted_out():
            with Server(h) as server:
                seen["INBOX"], seen["Receipts"] = server.messages("INBOX"), server.messages("Receipts")
            inbox, receipts = seen["INBOX"] or {}, seen["Receipts"] or {}
            offers = inbox.get("Claim your lottery jackpot prize now") or []
            return (set(receipts) == {"Receipt for order 4411"} and len(receipts["Receipt for order 4411"]) == 1
                    and "Receipt for order 4411" not in inbox and len(offers) == 2
                    and all(flags & JUNK for flags in offers)
                    and not receipts["Receipt for order 4411"][0] & JUNK)
        try:
            h.wait_for(sorted_out, 180, "the receipt filed and the offer marked junk")
        except ScenarioFailure:
            raise ScenarioFailure("the server shows %r; bogofilter's own verdicts: %r" % (seen, {
                name: verdict(data) for name, data in (("receipt", RECEIPT), ("offer", OFFER_AGAIN))}))


# --- POP3 through a download filter ------------------------------------------------

HOLIDAY = message("Carol <carol@example.net>", "Holiday photos", 6, "The photos from the coast.")
MINUTES = message("Dave Sample <dave@sample.test>", "Minutes of Monday", 7, "Nothing was decided.")
CASINO = message("Casino Royale Club <vip@casino.example>", "Casino bonus for you", 8, "Spin now.")

FILTER_REPORT = "***** The result of filtering *****"


def maildir_subjects(h):
    """The subjects of alice's Inbox in the server's store."""
    subjects = []
    for sub in ("cur", "new"):
        folder = os.path.join(h.state["maildir"], sub)
        for name in os.listdir(folder) if os.path.isdir(folder) else ():
            with open(os.path.join(folder, name), "rb") as file:
                parsed = email.message_from_binary_file(file, policy=email.policy.default)
            subjects.append(str(parsed["Subject"]))
    return sorted(subjects)


def pop3_filter(h):
    """A POP3 account and a download filter deleting one message from the
    server: the check at start downloads the rest and the filter's report,
    and the server no longer holds the filtered one."""
    with h.step("seed the server"):
        for name, data in (("holiday", HOLIDAY), ("minutes", MINUTES), ("casino", CASINO)):
            add_message(h, name + ".eml", data)
    with h.step("a POP3 account by keyboard"):
        h.start_program()
        main_window(h)
        open_new_account(h)
        choose_pop_up(h, 1, "POP3")
        fill_account_pages(h, name="Home", port=h.state["pop3"], close=False)
    with h.step("a download filter made in the Filters pane"):
        pane = open_preferences_pane(h, "Filters")
        new_sheet(h, pane, "Download filter", "No casinos", "Casino")
        choose_in_pop_up(h, "What a matching message gets", "Delete it from the server")
        end_sheet(h, pane, "Download filter")
    with h.step("restart", ends_program=True):
        quit_program(h)
    with h.step("the check at start downloads through the filter"):
        h.start_program()
        open_inbox(h, 3)  # the two messages and the filter's report
        subjects = sorted(row["Subject"] for row in list_rows(h))
        if subjects != sorted(["Holiday photos", "Minutes of Monday", FILTER_REPORT]):
            raise ScenarioFailure("the Inbox lists %r" % subjects)
        h.wait_for(lambda: "Casino bonus for you" not in maildir_subjects(h), 60,
                   "the filtered message deleted from the server")
        print("on the server after the download:", maildir_subjects(h))
    with h.step("the report lists the deleted message"):
        # It comes attached, and an attachment reads as nothing to a screen
        # reader (docs/scenarios.md): its heading is what shows.
        choose_message(h, FILTER_REPORT)
        h.wait_text("deleted messages (not received)", root=main_window(h))
    with h.step("a downloaded message in the preview"):
        choose_message(h, "Holiday photos")
        h.wait_text("The photos from the coast.", root=main_window(h))


# --- a message queued offline, sent once ----------------------------------------------

DRAFT_BODY = "The minutes are attached in spirit.\n.A line that starts with a dot."


def queued(h):
    """Offline, a new message is written and put in the queue (Send Later);
    a message is flagged too. Going online replays the flag; the program is
    killed as the replay sends it, started again and taken online; Get New
    Mail then sends the queued message: the sink takes it once."""
    proxy = LineProxy.for_dovecot(h.state)
    try:
        _queued(h, proxy)
    finally:
        proxy.close()


def _queued(h, proxy):
    with h.step("seed the server"):
        h.peers_command("seed 3")
    with h.step("add the account and its outgoing server by keyboard"):
        h.start_program()
        main_window(h)
        open_new_account(h)
        add_outgoing_server(h)
        fill_account_pages(h, port=proxy.port)
    with h.step("restart", ends_program=True):
        quit_program(h)
    with h.step("the check at start"):
        h.start_program()
        open_inbox(h, 3)
    with h.step("offline: a flag and a queued message"):
        take_offline(h, False)
        choose_message(h, "Seeded message 2")
        menu_item(h, "Message", "Flag")
        focus_main(h)
        h.key("ctrl+n")
        composer = window_titled(h, lambda name: name.startswith("New Message"), "a composer")
        h.wait_for(lambda: (w := h.active_window()) is not None and w.name == composer.name, what="the composer active")
        type_into(h, "To", "bob@example.org")
        type_into(h, "Subject", "Minutes for Bob")
        tab_to(h, "Message text")
        for index, line in enumerate(DRAFT_BODY.split("\n")):
            if index:
                h.key("Return")
            h.type(line)
        composer = window_titled(h, lambda name: name.startswith("Minutes for Bob"), "the composer titled")
        # Send Later is in no menu, on no key and not on the composer's
        # toolbar as it comes: a script's way, the session-bus service,
        # puts the message in the queue.
        subprocess.run(["gdbus", "call", "--session", "--dest", "com.pellwick.Ostrel", "--object-path",
                        "/com/pellwick/Ostrel", "--method", "com.pellwick.Ostrel.SendMessageEditor", "0", "true"],
                       check=True, stdout=subprocess.DEVNULL)
        h.wait_for(lambda: all(w.name != composer.name for w in h.windows()), what="the composer closed")
        time.sleep(2)  # a send would have started by now
        if sink_count(h) != 0:
            raise ScenarioFailure("the queued message went out while offline")
    with h.step("killed during the replay", ends_program=True):
        kill_at(proxy, h, "first")
        menu_item(h, "Mailbox", "Go Online", close=False)  # the program is killed soon after
        if not proxy.fired.wait(120):
            raise ScenarioFailure("the replay never reached the server; it sent %r" % proxy.client_lines[-20:])
        h.program.wait(30)
        print("the replay sent, up to the kill:", [line for line in proxy.client_lines if CHANGE.match(line)])
    with h.step("after a restart the queue is sent; killed as its copy goes to Sent", ends_program=True):
        h.start_program()
        if not saved_online(h):
            take_offline(h, True)
        show_inbox(h, 3)
        pid = h.program.pid
        proxy.arm(lambda direction, line: direction == "client" and re.match(r"^\S+ APPEND ", line, re.I),
                  lambda: os.kill(pid, signal.SIGKILL))
        focus_main(h)
        h.key("shift+ctrl+n")  # Get New Mail: sends the queue, then checks
        path = os.path.join(h.home, "queued-1.eml")
        answer = h.peers_command("sent 1 " + path)
        print("envelope:", answer)
        with open(path, "rb") as file:
            data = file.read()
        check_queued(answer, data)
        if not proxy.fired.wait(120):
            raise ScenarioFailure("the sent message never went to Sent; the program sent %r" % proxy.client_lines[-20:])
        h.program.wait(30)
    with h.step("after another restart it is not sent again"):
        h.start_program()
        if not saved_online(h):
            take_offline(h, True)
        show_inbox(h, 3)
        h.wait_for(lambda: "\\Flagged" in (inbox_flags(h, "Seeded message 2") or ()), 120,
                   "the offline flag on the server")
        focus_main(h)
        h.key("shift+ctrl+n")
        # A second copy would go out before the check this starts.
        time.sleep(10)
        if sink_count(h) != 1:
            raise ScenarioFailure("the sink took %d copies of the queued message" % sink_count(h))
        if alerts(h):
            raise ScenarioFailure("an alert came: %r" % " ".join(all_text(node) for node in alerts(h)))
        with Server(h) as server:
            print("Sent on the server:", server.messages("Sent"))


def sink_count(h):
    return int(h.peers_command("count").split()[1])


def check_queued(answer, data):
    problems = []
    if b"\n" in data.replace(b"\r\n", b""):
        problems.append("a line ends without CR LF")
    if b"\r\n.." in data:
        problems.append("a dot left doubled")
    parsed = email.message_from_bytes(data, policy=email.policy.default)
    for name, value in (("From", "Alice Example <alice@example.org>"), ("To", "bob@example.org"),
                        ("Subject", "Minutes for Bob")):
        if str(parsed[name] or "") != value:
            problems.append("%s is %r, not %r" % (name, parsed[name], value))
    for name in ("Date", "Message-ID"):
        if parsed[name] is None:
            problems.append("no %s" % name)
    text = parsed.get_content() if not parsed.is_multipart() else ""
    if text.replace("\r\n", "\n").rstrip("\n") != DRAFT_BODY:
        problems.append("the text is %r" % text)
    envelope = answer.split(" ", 1)[1].replace(" ", "") if " " in answer else ""
    for part in ('"mail_from":"alice@example.org"', '"rcpt_tos":["bob@example.org"]', '"tls":true'):
        if part not in envelope:
            problems.append("the envelope lacks %s" % part)
    if problems:
        raise ScenarioFailure("the queued message at the sink:\n  %s\n%s" % ("\n  ".join(problems),
                                                                           data.decode(errors="replace")))


# --- a full disk during a download ----------------------------------------------------

CLONE_NEWNS = 0x00020000
DISK_SIZE = "6m"


def private_small_disk(folder):
    """A small file system of its own (tmpfs) on folder, in a mount
    namespace of the driver's (and of the programs it starts), so it goes
    when they end, whatever ends them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise ScenarioFailure("cannot make a mount namespace (root is needed): %s" %
                              os.strerror(ctypes.get_errno()))
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + DISK_SIZE, "scenario-disk", folder], check=True)


def fill_disk(folder):
    """Writes a file until the file system is full; returns its path."""
    path = os.path.join(folder, "filler")
    block = b"\0" * 65536
    with open(path, "wb", buffering=0) as file:
        try:
            while True:
                file.write(block)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise
        # What a smaller write still finds.
        try:
            while True:
                file.write(b"\0" * 512)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise
    return path


def full_disk(h):
    """The data folder's disk fills while the program runs: a check gives one
    readable alert, the program goes on and keeps what it had; with room
    again the new mail comes, and a restart shows every message."""
    private_small_disk(h.data_folder())
    with h.step("seed the server"):
        h.peers_command("seed 5")
    with h.step("add the account by keyboard"):
        h.start_program()
        main_window(h)
        open_new_account(h)
        fill_account_pages(h)
    with h.step("restart", ends_program=True):
        quit_program(h)
    with h.step("the check at start"):
        h.start_program()
        open_inbox(h, 5)
        tab_to(h, "Messages")
        h.key("space")
        h.wait_text("Body of seeded message ", root=main_window(h))
    with h.step("a check with the disk full"):
        filler = fill_disk(h.data_folder())
        h.peers_command("seed 5")
        focus_main(h)
        h.key("shift+ctrl+n")
    with h.step("one readable alert"):
        alert = h.wait_for(lambda: alerts(h), 120, "an alert about the full disk")
        time.sleep(3)  # a second alert would come with the first
        alert = alerts(h)
        texts = " ".join(all_text(node) for node in alert)
        print("alert:", texts)
        if len(alert) != 1:
            raise ScenarioFailure("%d alerts, not one: %r" % (len(alert), texts))
        if not re.search(r"space|full|disk|write|saved", texts, re.IGNORECASE):
            raise ScenarioFailure("the alert does not say what went wrong: %r" % texts)
    with h.step("the program goes on"):
        h.press(h.wait_find("OK", pyatspi.ROLE_PUSH_BUTTON, root=alert[0]))
        h.wait_for(lambda: not alerts(h), what="the alert closed")
        if row_count(message_table(h)) < 5:
            raise ScenarioFailure("the list lost messages: %d" % row_count(message_table(h)))
    with h.step("room again: nothing lost, the new mail comes"):
        os.remove(filler)
        focus_main(h)
        h.key("shift+ctrl+n")
        table = message_table(h)
        h.wait_for(lambda: row_count(table) == 10, 120, "the five new messages")
    with h.step("restart", ends_program=True):
        quit_program(h)
    with h.step("after a restart every message is there"):
        h.start_program()
        show_inbox(h, 10)
        subjects = sorted(row["Subject"] for row in list_rows(h))
        expected = sorted("Seeded message %d" % n for n in range(1, 11))
        if subjects != expected:
            raise ScenarioFailure("the list shows %r" % subjects)
        choose_message(h, "Seeded message 1")
        h.wait_text("Body of seeded message 1.", root=main_window(h))

