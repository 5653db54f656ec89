"""The mail side of a day: replying and sending, reading messages of
several kinds, sorting and threading the list, a POP3 account beside the
IMAP one. Registered in scenarios.py's table; run through it.
"""

import email
import email.policy
import os
import re

import pyatspi

from scenario_harness import (ScenarioFailure, describe, fill_account_pages, has_state, identity, menu_by_keyboard,
                              text_of, wait_choice, walk)
from scenarios import (NO_ROLE, PASSWORD, fill_new_account, focus_main, main_window, open_inbox,
                       open_new_account, quit_program, row_count, tab_to, type_into)


# --- messages the server holds ------------------------------------------------

def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode()


LUNCH = crlf("""From: Bob Example <bob@example.org>
To: Alice Example <alice@example.org>
Subject: Lunch on Friday
Date: Tue, 03 Mar 2026 10:00:00 +0000
Message-ID: <lunch-1@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit

Shall we meet at noon by the fountain?
Bring the plans.
.Dotted line stays.
""")


def add_message(h, name, data):
    path = os.path.join(h.home, name)
    with open(path, "wb") as file:
        file.write(data)
    h.peers_command("add " + path)
    return path


def start_with_account(h, messages, extra_setup=None):
    """Puts the messages on the server, adds the IMAP account by keyboard
    (extra_setup runs in the new account's editor first) and restarts the
    program, whose check at start brings them; returns the message table."""
    with h.step("seed the server"):
        for index, data in enumerate(messages):
            add_message(h, "message-%d.eml" % index, data)
    with h.step("add the account by keyboard"):
        h.start_program()
        main_window(h)
        open_new_account(h)
        if extra_setup:
            extra_setup(h)
        fill_new_account(h, PASSWORD)
    with h.step("restart", ends_program=True):
        quit_program(h)
    with h.step("the check at start"):
        h.start_program()
        return open_inbox(h, len(messages))


def window_titled(h, predicate, what):
    return h.wait_for(lambda: next((w for w in h.windows() if predicate(w.name or "")), None), what=what)


def choose_pop_up(h, presses, wanted):
    """Moves the focused pop-up's choice with Down; its text (the choice,
    as its name is its label's) must then say wanted."""
    for _ in range(presses):
        h.key("Down")
    wait_choice(h, wanted)


# --- reply --------------------------------------------------------------------

def add_outgoing_server(h):
    """In the account editor: the sink as a new outgoing server (STARTTLS,
    SMTP authentication), chosen for the account."""
    tab_to(h, "Outgoing Servers\u2026")
    preferences = h.active_window().name
    h.key("space")
    h.wait_focus("Outgoing servers")
    tab_to(h, "Add Server")
    h.key("space")
    h.wait_focus("Server host")
    h.type("127.0.0.1")
    type_into(h, "Server port", str(h.state["smtp"]))
    type_into(h, "Server user name", h.state["user"])
    type_into(h, "Server password", PASSWORD)
    # Kept for the next start.
    tab_to(h, "Remember the password in the keyring")
    h.key("space")
    tab_to(h, role=pyatspi.ROLE_COMBO_BOX)
    choose_pop_up(h, 1, "STARTTLS")
    h.key("Tab")
    choose_pop_up(h, 2, "SMTP authentication")
    # Done is the sheet's default button.
    h.key("Return")
    # Without a window manager nothing gives the keyboard back to the
    # window under the sheet: a click would.
    h.wait_for(lambda: all(w.name != "Outgoing Servers" for w in h.windows()), what="the sheet closed")
    h.focus_window(preferences)
    h.wait_focus("Outgoing Servers\u2026")
    h.key("shift+Tab")
    choose_pop_up(h, 1, "New Server")
    # Sent mail goes to the server's own Sent folder.
    tab_to(h, "Default Reply-To")
    h.key("ctrl+Tab")
    h.key("ctrl+Tab")
    keep = tab_to(h, "Keep sent mail")
    if not has_state(keep, pyatspi.STATE_CHECKED):
        h.key("space")
    type_into(h, "Sent folder", "Sent")
    h.key("ctrl+shift+Tab")
    h.key("ctrl+shift+Tab")


def message_text(h, window):
    node = h.wait_find("Message text", root=window)
    return text_of(node)


def sent_copy(h, message_id):
    """The message in the Sent folder of the server's Maildir that carries
    message_id, or None."""
    for sub in ("cur", "new"):
        folder = os.path.join(h.state["maildir"], ".Sent", sub)
        for name in os.listdir(folder) if os.path.isdir(folder) else ():
            with open(os.path.join(folder, name), "rb") as file:
                data = file.read()
            if message_id.encode() in data:
                return data
    return None


def body_of(data):
    """The body, its lines ended by LF (the server's Maildir stores LF),
    without the line end SMTP's end of data gives the last line."""
    return data.replace(b"\r\n", b"\n").split(b"\n\n", 1)[-1].rstrip(b"\n")


def reply(h):
    start_with_account(h, [LUNCH], add_outgoing_server)
    with h.step("the message in the preview"):
        tab_to(h, "Messages")
        h.key("space")  # chooses the row the list starts on
        h.wait_text("Shall we meet at noon", root=main_window(h))
    with h.step("reply"):
        h.key("ctrl+r")
        composer = window_titled(h, lambda name: name.startswith("Re: Lunch on Friday"), "the reply's composer")
        h.wait_for(lambda: h.active_window() is not None and h.active_window().name == composer.name,
                   what="the composer active")
        quoted = h.wait_for(lambda: "> Shall we meet at noon" in message_text(h, composer) and
                            message_text(h, composer), what="the quotation in the composer")
        if "> Bring the plans." not in quoted:
            raise ScenarioFailure("the quotation is cut: %r" % quoted)
        h.wait_focus("Message text")
        h.type("Noon suits me.")
        h.key("Return")
        h.wait_for(lambda: "Noon suits me." in message_text(h, composer), what="the typed answer")
    with h.step("the composer by keyboard and screen reader"):
        picture = os.path.join(os.path.dirname(h.failures), "scenario-composer.png")
        h.picture_of(composer.name, picture)
        print("composer picture:", picture)
        faults = composer_sweep(h)
        for fault in (f for f in faults if f in COMPOSER_KNOWN_FAULTS):
            print("known fault:", fault)
        faults = [fault for fault in faults if fault not in COMPOSER_KNOWN_FAULTS]
        if faults:
            raise ScenarioFailure("accessibility faults:\n  " + "\n  ".join(faults))
    with h.step("send"):
        h.press(h.wait_find("Send", pyatspi.ROLE_PUSH_BUTTON, root=composer))
        h.wait_for(lambda: all(w.name != composer.name for w in h.windows()), timeout=120,
                   what="the composer closed after sending")
    with h.step("the sink has the reply"):
        path = os.path.join(h.home, "sent-1.eml")
        answer = h.peers_command("sent 1 " + path)
        print("envelope:", answer)
        with open(path, "rb") as file:
            data = file.read()
        check_reply(answer, data)
    with h.step("a copy in Sent"):
        message_id = email.message_from_bytes(data, policy=email.policy.default)["Message-ID"]
        copy = h.wait_for(lambda: sent_copy(h, message_id), timeout=120, what="the copy in Sent on the server")
        if body_of(copy) != body_of(data):
            raise ScenarioFailure("the Sent copy's body differs from the sent one:\n%r\n%r" %
                                  (body_of(copy), body_of(data)))


# Faults of the composer the sweep finds today, left to the composer's
# owners: its text tells a screen reader it is a label.
COMPOSER_KNOWN_FAULTS = ("composer: 'Message text' is a label",)


def composer_sweep(h):
    """The keyboard goes round the composer and every control it reaches
    has a name and a role. In the message text Tab is a character (Shift+Tab
    leaves it), so the round starts there and goes backwards."""
    window = h.active_window()
    start = h.wait_focus("Message text")
    faults = []
    visited = [start]
    for _ in range(60):
        previous = identity(visited[-1])
        h.key("shift+Tab")
        try:
            node = h.wait_for(lambda: (n := h.focused()) is not None and identity(n) != previous and n, 10,
                              "the focus to move")
        except ScenarioFailure:
            raise ScenarioFailure("Shift+Tab does not move the focus from %s" % describe(visited[-1]))
        if h.active_window() is None or h.active_window().name != window.name:
            raise ScenarioFailure("Shift+Tab left the composer for %s" % describe(node))
        if identity(node) == identity(start):
            break
        visited.append(node)
    else:
        raise ScenarioFailure("Shift+Tab did not come back round the composer: %s" %
                              ", ".join(describe(n) for n in visited))
    for node in visited:
        if not (node.name or "").strip():
            faults.append("composer: a %s without a name" % node.getRoleName())
        if node.getRole() in NO_ROLE or (node.name == "Message text" and node.getRole() == pyatspi.ROLE_LABEL):
            faults.append("composer: %r is a %s" % (node.name, node.getRoleName()))
    print("composer: Shift+Tab goes round %d controls: %s" %
          (len(visited), ", ".join(describe(n) for n in visited)))
    return sorted(set(faults))


def check_reply(answer, data):
    problems = []
    if b"\n" in data.replace(b"\r\n", b""):
        problems.append("a line ends without CR LF")
    if b"\r\n.." in data:
        problems.append("a dot left doubled")
    message = email.message_from_bytes(data, policy=email.policy.default)
    expected = {
        "From": "Alice Example <alice@example.org>",
        "To": "Bob Example <bob@example.org>",
        "Subject": "Re: Lunch on Friday",
        "In-Reply-To": "<lunch-1@example.org>",
        "References": "<lunch-1@example.org>",
    }
    for name, value in expected.items():
        if str(message[name] or "") != value:
            problems.append("%s is %r, not %r" % (name, message[name], value))
    for name in ("Date", "Message-ID", "MIME-Version"):
        if message[name] is None:
            problems.append("no %s" % name)
    for name in ("Bcc", "X-Envelope-From"):
        if message[name] is not None:
            problems.append("a %s header" % name)
    text = message.get_content() if not message.is_multipart() else ""
    lines = text.replace("\r\n", "\n").split("\n")
    if not lines or lines[0] != "Noon suits me.":
        problems.append("the answer is not first: %r" % lines[:3])
    for line in ("> Shall we meet at noon by the fountain?", "> Bring the plans.", "> .Dotted line stays."):
        if line not in lines:
            problems.append("the quotation lacks %r" % line)
    if not any(re.search(r"Bob Example.*wrote", line) for line in lines):
        problems.append("no attribution line")
    envelope = answer.split(" ", 1)[1] if " " in answer else ""
    for part in ('"mail_from":"alice@example.org"', '"rcpt_tos":["bob@example.org"]', '"auth":"alice"',
                 '"tls":true'):
        if part not in envelope.replace(" ", ""):
            problems.append("the envelope lacks %s" % part)
    if problems:
        raise ScenarioFailure("the reply at the sink:\n  %s\n%s" % ("\n  ".join(problems),
                                                                     data.decode(errors="replace")))


# --- messages of several kinds ------------------------------------------------

FLOWED = crlf("""From: Carol <carol@example.net>
To: Alice Example <alice@example.org>
Subject: Flowed notes
Date: Wed, 04 Mar 2026 09:00:00 +0000
Message-ID: <flowed-1@example.net>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8; format=flowed; delsp=no
Content-Transfer-Encoding: 8bit

This paragraph was written as flowed text\x20
and joins into one line when shown.

> A quoted flowed line that goes on\x20
> and joins too.
""")

HTML = crlf("""From: Dave Sample <dave@sample.test>
To: Alice Example <alice@example.org>
Subject: Styled newsletter
Date: Thu, 05 Mar 2026 09:00:00 +0000
Message-ID: <html-1@sample.test>
MIME-Version: 1.0
Content-Type: text/html; charset=utf-8

<html><head><style>p { color: #204a87; }</style></head>
<body><p>Hello in <b>bold</b> and <i>italic</i> markup.</p>
<p>Second&nbsp;paragraph &amp; more.</p></body></html>
""")

# Every byte value, then a run that spans several base64 lines.
ATTACHED = bytes(range(256)) + bytes((i * 37 + 11) % 256 for i in range(5000))


def attachment_message():
    import base64
    encoded = base64.encodebytes(ATTACHED).decode().replace("\n", "\r\n")
    return crlf("""From: Bob Example <bob@example.org>
To: Alice Example <alice@example.org>
Subject: The data file
Date: Fri, 06 Mar 2026 09:00:00 +0000
Message-ID: <attached-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="b1"

--b1
Content-Type: text/plain; charset=utf-8

See the attached data.

--b1
Content-Type: application/octet-stream; name="data.bin"
Content-Disposition: attachment; filename="data.bin"
Content-Transfer-Encoding: base64

""") + encoded.encode() + b"--b1--\r\n"


# What each message shows, and what it must not show.
KINDS = (
    ("Flowed notes", "This paragraph was written as flowed text and joins into one line when shown.", "text\n"),
    # HTML is not shown by default: the part is offered as an attachment.
    ("Styled newsletter", "Subject: Styled newsletter", "<b>"),
    ("The data file", "See the attached data.", None),
)


def shown_text(h, root, phrase):
    return h.wait_for(lambda: (n := h.find_text(phrase, root)) is not None and n, what="the text %r" % phrase)


def messages(h):
    start_with_account(h, [FLOWED, HTML, attachment_message()])
    for index, (subject, phrase, absent) in enumerate(KINDS):
        with h.step("preview of %s" % subject):
            focus_main(h)
            tab_to(h, "Messages")
            h.key("space" if index == 0 else "Down")  # space chooses the row the list starts on
            node = shown_text(h, main_window(h), phrase)
            if absent and h.find_text(absent, main_window(h)):
                raise ScenarioFailure("the preview shows %r: %r" % (absent, text_of(node)))
        with h.step("own window of %s" % subject):
            h.key("ctrl+o")
            viewer = window_titled(h, lambda name: name.startswith(subject), "a viewer of %r" % subject)
            node = shown_text(h, viewer, phrase)
            if absent and h.find_text(absent, viewer):
                raise ScenarioFailure("the viewer shows %r: %r" % (absent, text_of(node)))
            if subject != "The data file":
                h.focus_window(viewer.name)
                h.key("ctrl+w")
                h.wait_for(lambda: all(w.name != viewer.name for w in h.windows()), what="the viewer closed")
    with h.step("save the attachment by keyboard"):
        folder = os.path.join(h.home, "saved")
        os.makedirs(folder)
        h.focus_window(viewer.name)
        save_attachments_by_keyboard(h, folder)
        saved = os.path.join(folder, "data.bin")
        h.wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) >= len(ATTACHED), timeout=60,
                   what="data.bin saved")
        with open(saved, "rb") as file:
            if file.read() != ATTACHED:
                raise ScenarioFailure("the saved attachment's bytes differ")


# --- sorting and threading ----------------------------------------------------

def threaded_message(subject, sender, day, message_id, parents=()):
    references = ""
    if parents:
        references = "In-Reply-To: %s\nReferences: %s\n" % (parents[-1], " ".join(parents))
    return crlf("""From: %s
To: Alice Example <alice@example.org>
Subject: %s
Date: %s Mar 2026 09:00:00 +0000
Message-ID: %s
%sMIME-Version: 1.0
Content-Type: text/plain; charset=utf-8

About %s.
""" % (sender, subject, day, message_id, references, subject))


# Two threads and a lone message, in the order they arrive.
THREADS = [
    threaded_message("Plans", "Carol <carol@example.net>", 1, "<p1@example.net>"),
    threaded_message("Budget", "Dave Sample <dave@sample.test>", 2, "<b1@sample.test>"),
    threaded_message("Re: Plans", "Bob Example <bob@example.org>", 3, "<p2@example.org>", ["<p1@example.net>"]),
    threaded_message("Agenda", "Bob Example <bob@example.org>", 4, "<a1@example.org>"),
    threaded_message("Re: Budget", "Carol <carol@example.net>", 5, "<b2@example.net>", ["<b1@sample.test>"]),
    threaded_message("Re: Re: Plans", "Dave Sample <dave@sample.test>", 6, "<p3@sample.test>",
                     ["<p1@example.net>", "<p2@example.org>"]),
]


def column_index(table, title):
    cells = table.queryTable()
    for column in range(cells.nColumns):
        header = cells.getColumnHeader(column)
        if header is not None and header.name == title:
            return column
    raise ScenarioFailure("no column %r (there are %r)" % (title, [
        (cells.getColumnHeader(c).name if cells.getColumnHeader(c) else None) for c in range(cells.nColumns)]))


def column_texts(table, title):
    """The texts of one column, row by row, as a screen reader reads them."""
    cells = table.queryTable()
    column = column_index(table, title)
    texts = []
    for row in range(cells.nRows):
        cell = cells.getAccessibleAt(row, column)
        texts.append((cell.name or text_of(cell)) if cell is not None else None)
    return texts


def click(h, node):
    """A click in the middle of the control, as a user's pointer would."""
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    import subprocess
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)


def sort_thread(h):
    table = start_with_account(h, THREADS)
    # A subject sorts without its "Re:"; equal ones by date.
    by_subject = ["Agenda", "Budget", "Re: Budget", "Plans", "Re: Plans", "Re: Re: Plans"]
    by_date = ["Plans", "Budget", "Re: Plans", "Agenda", "Re: Budget", "Re: Re: Plans"]
    # Each thread under its first message, the threads by date.
    threaded = ["Plans", "Re: Plans", "Re: Re: Plans", "Budget", "Re: Budget", "Agenda"]
    for title, expected in (("Subject", by_subject), ("Date", by_date)):
        with h.step("sort by %s" % title):
            click(h, table.queryTable().getColumnHeader(column_index(table, title)))
            try:
                h.wait_for(lambda: column_texts(table, "Subject") == expected, what="the rows by %s" % title)
            except ScenarioFailure:
                raise ScenarioFailure("by %s the rows read %r" % (title, column_texts(table, "Subject")))
    with h.step("thread"):
        thread_list(h, table)
        try:
            h.wait_for(lambda: column_texts(table, "Subject") == threaded, what="the rows in threads")
        except ScenarioFailure:
            raise ScenarioFailure("threaded, the rows read %r" % column_texts(table, "Subject"))


def thread_list(h, table):
    focus_main(h)
    menu_by_keyboard(h, "View", "Thread Messages")


def save_attachments_by_keyboard(h, folder):
    """Message > Save Attachments... in the active window, into folder, by
    keyboard: the folder's path typed into the chooser's name field."""
    menu_by_keyboard(h, "Message", "Save Attachments\u2026")
    h.wait_focus(role=pyatspi.ROLE_TEXT, timeout=30)
    h.key("ctrl+a")
    h.type(folder)
    h.key("Return")


# --- a POP3 account beside the IMAP one -----------------------------------------

POP3_SEEDED = 5


def add_pop3_account(h):
    """In the open Accounts pane: a second account, POP3 on the same
    server, by keyboard; closes the preferences window."""
    tab_to(h, "Add Account")
    h.key("space")
    h.wait_focus(role=pyatspi.ROLE_COMBO_BOX)
    choose_pop_up(h, 1, "POP3")
    fill_account_pages(h, name="Home", port=h.state["pop3"])


def current_folder(tree):
    return next((node for node in walk(tree, bulky=True)
                 if node.getRole() == pyatspi.ROLE_TABLE_CELL and has_state(node, pyatspi.STATE_FOCUSED)), None)


def folder_rows(h):
    tree = h.find("Folders", pyatspi.ROLE_TREE)
    return [node.name for node in walk(tree, bulky=True) if node.getRole() == pyatspi.ROLE_TABLE_CELL]


def pop3(h):
    with h.step("seed the server"):
        h.peers_command("seed %d" % POP3_SEEDED)
    with h.step("add both accounts by keyboard"):
        h.start_program()
        main_window(h)
        open_new_account(h)
        # The IMAP account first, without closing the window.
        fill_account_pages(h, close=False)
        add_pop3_account(h)
    with h.step("restart", ends_program=True):
        quit_program(h)
    with h.step("the check at start downloads the POP3 mail"):
        h.start_program()
        focus_main(h)
        tab_to(h, "Folders")
        tree = h.find("Folders", pyatspi.ROLE_TREE)
        h.wait_for(lambda: folder_rows(h)[-1:] == ["Home, unread mail"], what="the POP3 account with unread mail")
        h.key("Down")
        home = h.wait_for(lambda: (n := current_folder(tree)) is not None and n.name.startswith("Home") and n,
                          what="the POP3 account chosen")
        h.wait_for(lambda: has_state(home, pyatspi.STATE_EXPANDABLE), what="the POP3 account's folders")
        h.key("plus")
        h.wait_for(lambda: any(row.startswith("Inbox") for row in folder_rows(h)), what="the POP3 Inbox")
        h.key("Down")
        h.wait_for(lambda: (n := current_folder(tree)) is not None and n.name.startswith("Inbox"),
                   what="the POP3 Inbox chosen")
        table = h.wait_find("Messages", pyatspi.ROLE_TABLE)
        try:
            h.wait_for(lambda: row_count(table) == POP3_SEEDED, timeout=120, what="the downloaded messages")
        except ScenarioFailure:
            raise ScenarioFailure("the POP3 Inbox lists %d messages, not %d" % (row_count(table), POP3_SEEDED))
        print("folders:", folder_rows(h), "tree:", describe(tree))
    with h.step("a downloaded message in the preview"):
        tab_to(h, "Messages")
        h.key("space")
        h.wait_text("Body of seeded message ", root=main_window(h))


# --- a 50 MB message ------------------------------------------------------------

def big_message():
    """About 50 MB: a line of text and a 37 MB attachment in base64."""
    import base64
    block = bytes((i * 131 + 7) % 256 for i in range(3 * 1024))
    raw = block * (37 * 1024 // 3)
    encoded = base64.encodebytes(raw).replace(b"\n", b"\r\n")
    return crlf("""From: Bob Example <bob@example.org>
To: Alice Example <alice@example.org>
Subject: The whole archive
Date: Sat, 07 Mar 2026 09:00:00 +0000
Message-ID: <big-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="b2"

--b2
Content-Type: text/plain; charset=utf-8

The archive is attached, all of it.

--b2
Content-Type: application/octet-stream; name="archive.bin"
Content-Disposition: attachment; filename="archive.bin"
Content-Transfer-Encoding: base64

""") + encoded + b"--b2--\r\n"


def big(h):
    data = big_message()
    print("message of %.1f MB" % (len(data) / 1e6))
    start_with_account(h, [data])
    with h.step("the big message in the preview"):
        tab_to(h, "Messages")
        h.key("space")
        h.wait_text("The archive is attached, all of it.", root=main_window(h), timeout=180)
    with h.step("the big message in its own window"):
        h.key("ctrl+o")
        viewer = window_titled(h, lambda name: name.startswith("The whole archive"), "a viewer of the big message")
        h.wait_text("The archive is attached, all of it.", root=viewer, timeout=180)
