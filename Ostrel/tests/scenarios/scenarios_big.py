"""Ten thousand messages: the server's Inbox filled at once, an account
added, the check at start brings them all into the list and the mirror;
the list sorted by a column and threaded from the menu, a message opened.
Registered in scenarios.py's table; run through it.
"""

import os
import tempfile
import time

from scenario_harness import ScenarioFailure, text_of
from scenarios import main_window, open_inbox, row_count, set_up_account, tab_to
from scenarios_mail import click, column_index, thread_list

COUNT = 10000
THREADS = 2500  # each with its first message and three answers
SENDERS = ["Bob Example <bob@example.org>", "Carol <carol@example.net>", "Dave Sample <dave@sample.test>",
           "Erin Lowe <erin@lowe.test>", "Frank <frank@example.com>", "Grace Hall <grace@hall.test>",
           "Heidi <heidi@example.org>", "Ivan Roe <ivan@roe.test>", "Judy <judy@example.net>"]
# How long the list may take to sort or thread them all (the sanitizers'
# build on a loaded machine).
LIST_LIMIT = 300
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def topic(thread):
    return "Topic %04d" % thread


def message_id(thread, answer):
    return "<t%d-%d@example.org>" % (thread, answer)


def date_of(index):
    """Arrival order is date order: two hours apart, from 1 Jan 2026."""
    hours = 2 * index
    days, hour = divmod(hours, 24)
    month = 0
    lengths = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    while days >= lengths[month % 12]:
        days -= lengths[month % 12]
        month += 1
    return "%02d %s %d %02d:%02d:00 +0000" % (days + 1, MONTHS[month % 12], 2026 + month // 12, hour, index % 60)


def message(index):
    """Message index of the arrival order: thread index % THREADS, its
    answer number index // THREADS (0 is the thread's first message), each
    answer to the one before it."""
    thread, answer = index % THREADS, index // THREADS
    subject = topic(thread) if answer == 0 else "Re: " + topic(thread)
    parents = [message_id(thread, a) for a in range(answer)]
    references = ""
    if parents:
        references = "In-Reply-To: %s\r\nReferences: %s\r\n" % (parents[-1], " ".join(parents))
    return ("From: %s\r\nTo: Alice Example <alice@example.org>\r\nSubject: %s\r\nDate: %s\r\n"
            "Message-ID: %s\r\n%sMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "Message %d of the day, about %s.\r\n"
            % (SENDERS[(index * 7) % len(SENDERS)], subject, date_of(index), message_id(thread, answer), references,
               index, topic(thread))).encode()


def fill_inbox(h):
    """All the messages into the server's Inbox with one command."""
    folder = tempfile.mkdtemp(prefix="ten-thousand-", dir=h.home)
    for index in range(COUNT):
        with open(os.path.join(folder, "%05d.eml" % index), "wb") as file:
            file.write(message(index))
    answer = h.peers_command("add-all " + folder)
    if answer != "ok %d" % COUNT:
        raise ScenarioFailure("the server took %s" % answer)


def first_subjects(table, count):
    """The Subject cells of the first rows, as a screen reader reads them
    (reading all ten thousand would take a round trip each)."""
    cells = table.queryTable()
    column = column_index(table, "Subject")
    texts = []
    for row in range(min(count, cells.nRows)):
        cell = cells.getAccessibleAt(row, column)
        texts.append((cell.name or text_of(cell)) if cell is not None else None)
    return texts


def mirrored_inbox(h):
    """The number of message files in the mirror's largest folder (its
    Inbox) under the data folder."""
    best = 0
    for root, folders, files in os.walk(h.data_folder()):
        if os.path.basename(root) == "Message":
            best = max(best, sum(1 for name in files if name.isdigit()))
    return best


def ten_thousand(h):
    with h.step("fill the server's Inbox"):
        began = time.monotonic()
        fill_inbox(h)
        print("filled in %.1f s" % (time.monotonic() - began), flush=True)
    set_up_account(h, 0)
    with h.step("the check brings every message"):
        began = time.monotonic()
        table = open_inbox(h, COUNT)
        print("the list showed %d messages after %.1f s" % (row_count(table), time.monotonic() - began), flush=True)
        h.wait_for(lambda: mirrored_inbox(h) == COUNT, timeout=240, what="the mirror to hold every message")
    # A subject sorts without its "Re:", equal ones by date; by date the
    # threads' first messages come first, as they arrived first.
    by_subject = [topic(0)] + ["Re: " + topic(0)] * 3 + [topic(1)]
    by_date = [topic(0), topic(1), topic(2), topic(3), topic(4)]
    threaded = [topic(0)] + ["Re: " + topic(0)] * 3 + [topic(1)]
    for title, expected in (("Subject", by_subject), ("Date", by_date)):
        with h.step("sort by %s" % title):
            began = time.monotonic()
            click(h, table.queryTable().getColumnHeader(column_index(table, title)))
            try:
                h.wait_for(lambda: first_subjects(table, len(expected)) == expected, timeout=LIST_LIMIT,
                           what="the first rows by %s" % title)
            except ScenarioFailure:
                raise ScenarioFailure("by %s the first rows read %r" % (title, first_subjects(table, 5)))
            print("sorted by %s in %.1f s" % (title, time.monotonic() - began), flush=True)
    with h.step("thread"):
        began = time.monotonic()
        thread_list(h, table)
        try:
            h.wait_for(lambda: first_subjects(table, len(threaded)) == threaded, timeout=LIST_LIMIT,
                       what="the first rows in threads")
        except ScenarioFailure:
            raise ScenarioFailure("threaded, the first rows read %r" % first_subjects(table, 5))
        print("threaded in %.1f s" % (time.monotonic() - began), flush=True)
        if row_count(table) != COUNT:
            raise ScenarioFailure("threaded, the list shows %d rows" % row_count(table))
    with h.step("a message opens"):
        tab_to(h, "Messages")
        # Home scrolls to the top without choosing; Down chooses.
        h.key("Home")
        h.key("Down")
        h.wait_text("of the day, about %s." % topic(0), root=main_window(h), timeout=120)
        h.key("ctrl+o")
        h.wait_for(lambda: next((w for w in h.windows() if topic(0) in (w.name or "")), None), timeout=120,
                   what="a viewer window for a message of %r" % topic(0))
