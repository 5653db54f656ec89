"""Drives the built program as a user would, for the scenarios.

A Harness owns, for one scenario: a virtual X display, the servers
(OstrelScenarioPeers: a private Dovecot), and the program itself, started
on the display with the accessibility bridge on and a fresh data folder
(HOME and the XDG folders are the run script's temporary ones). Controls
are found and pressed through AT-SPI; keys go through XTest (xdotool).

Each scenario names its steps; when a step fails, everything a person
needs to see why is left in the failure folder, in a folder named after
the scenario and the step: the data folder, the settings, the program's
output, the servers' log and a picture of every window.
"""

import contextlib
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pyatspi

# Polling an accessibility tree costs a round trip per node: keep the waits
# generous (the program runs under the sanitizers on a loaded machine) and
# the tree walks small.
DEFAULT_TIMEOUT = 60.0
POLL = 0.15

# Containers whose children are rows and cells: walked only when asked.
BULKY_ROLES = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST,
               pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TREE_ITEM}


class ScenarioFailure(Exception):
    pass


def ends_with_us():
    """In a child before it runs: it gets SIGTERM when the driver ends, also
    when the driver is killed by the test's time limit."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def describe(node):
    try:
        return "%s %r" % (node.getRoleName(), node.name)
    except Exception as error:  # a node that went away while we looked
        return "<gone: %s>" % error


def identity(node):
    """Tells controls apart across tree walks: role, name and place."""
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        place = (extents.x, extents.y, extents.width, extents.height)
    except Exception:
        place = None
    return (node.getRoleName(), node.name, place)


def text_of(node):
    try:
        return node.queryText().getText(0, -1) or ""
    except Exception:
        return ""


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    found = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            found.append(child)
    return found


def walk(root, bulky=False, showing_only=True):
    """Every node below root (root included), depth first, in reading order.
    Hidden subtrees are skipped, and so are rows and cells unless bulky."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            role = node.getRole()
        except Exception:
            continue
        if not bulky and role in BULKY_ROLES:
            continue
        kids = [child for child in children(node)
                if not showing_only or has_state(child, pyatspi.STATE_SHOWING)]
        stack.extend(reversed(kids))


class Harness:
    def __init__(self, scenario, program, peers, failures):
        self.scenario = scenario
        self.program_path = program
        self.peers_path = peers
        self.failures = failures
        self.home = os.environ["HOME"]
        self.step_name = "start"
        self.xvfb = None
        self.peers = None
        self.state = {}
        self.program = None
        self.app = None
        self.program_log = os.path.join(self.home, "program.log")

    # --- set-up and tear-down -------------------------------------------------

    def __enter__(self):
        self._start_display()
        self._start_peers()
        return self

    def __exit__(self, kind, value, trace):
        if value is not None:
            self.leave_artifacts()
        self.stop_program()
        if self.peers:
            self.peers.stdin.close()
            self._wait(self.peers, 30)
        if self.xvfb:
            self.xvfb.terminate()
            self._wait(self.xvfb, 10)
        return False

    @staticmethod
    def _wait(process, seconds):
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def _start_display(self):
        # Xvfb picks a free display itself and writes its number to a pipe:
        # scenarios run side by side without racing for a display number.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=ends_with_us)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise ScenarioFailure("the virtual display did not start")
        os.environ["DISPLAY"] = ":" + number

    def _start_peers(self):
        self.peers = subprocess.Popen([self.peers_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True, bufsize=1, preexec_fn=ends_with_us)
        line = self.peers.stdout.readline()
        if not line:
            raise ScenarioFailure("the servers did not start")
        self.state = json.loads(line)

    def peers_command(self, command):
        self.peers.stdin.write(command + "\n")
        self.peers.stdin.flush()
        answer = self.peers.stdout.readline().strip()
        if not answer.startswith("ok"):
            raise ScenarioFailure("servers: %s -> %s" % (command, answer))
        return answer

    def data_folder(self):
        return os.path.join(os.environ.get("XDG_DATA_HOME", os.path.join(self.home, ".local/share")), "Ostrel")

    # --- the program ------------------------------------------------------------

    def start_program(self, *arguments):
        environment = dict(os.environ)
        environment.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            # No GL on the virtual display: the GL driver would be loaded for
            # the shared context only to keep its strings past the end
            # (the leak checker's report of a system library).
            "QT_XCB_GL_INTEGRATION": "none",
            # The web engine cannot sandbox itself as root.
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            # The private Dovecot's certificate comes from a test root: the
            # program trusts it as it would a real authority.
            "SSL_CERT_FILE": self.state["anchors"],
        })
        log = open(self.program_log, "ab")
        self.program = subprocess.Popen([self.program_path, *arguments], env=environment, stdout=log,
                                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                         preexec_fn=ends_with_us)
        log.close()
        self.app = self.wait_for(self._find_app, what="the program on the accessibility bus")
        return self.app

    def _find_app(self):
        if self.program.poll() is not None:
            raise ScenarioFailure("the program ended at start with status %s" % self.program.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.program.pid:
                    return app
            except Exception:
                continue
        return None

    def stop_program(self, timeout=60):
        """Ends the program: first as a user would (Quit), then by signal."""
        if not self.program or self.program.poll() is not None:
            return self.program.returncode if self.program else None
        self.program.send_signal(signal.SIGTERM)
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            self.program.kill()
            return self.program.wait()

    def assert_running(self):
        if self.program is not None and self.program.poll() is not None:
            raise ScenarioFailure("the program ended with status %s" % self.program.returncode)

    # --- steps, waiting and failure artifacts -----------------------------------

    @contextlib.contextmanager
    def step(self, name, ends_program=False):
        self.step_name = name
        print("step:", name, flush=True)
        yield
        if not ends_program:
            self.assert_running()

    def wait_for(self, condition, timeout=DEFAULT_TIMEOUT, what="the condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise ScenarioFailure("timed out after %.0f s waiting for %s" % (timeout, what))
            time.sleep(POLL)

    def leave_artifacts(self):
        folder = os.path.join(self.failures, "%s-%s" % (self.scenario, self.step_name.replace(" ", "-")))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder, exist_ok=True)
        try:
            self.pictures(folder)
        except Exception as error:
            print("no pictures:", error, file=sys.stderr)
        for source, name in ((self.data_folder(), "data"),
                             (os.environ.get("XDG_CONFIG_HOME", os.path.join(self.home, ".config")), "settings")):
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(folder, name), symlinks=True, dirs_exist_ok=True)
        if os.path.exists(self.program_log):
            shutil.copy(self.program_log, folder)
        if self.peers and self.peers.poll() is None:
            try:
                self.peers_command("log " + os.path.join(folder, "dovecot.log"))
            except Exception as error:
                print("no server log:", error, file=sys.stderr)
        print("failure artifacts in", folder, file=sys.stderr)

    def x_windows(self):
        """The program's shown top-level windows, by X window id."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)],
                              capture_output=True, text=True).stdout.split()

    def pictures(self, folder):
        """A picture of every window the program shows."""
        if not self.program or self.program.poll() is not None:
            return
        for index, window in enumerate(self.x_windows()):
            subprocess.run(["import", "-window", window, os.path.join(folder, "window-%d.png" % index)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- the accessibility tree --------------------------------------------------

    def windows(self):
        return [window for window in children(self.app) if has_state(window, pyatspi.STATE_SHOWING)]

    def active_window(self):
        for window in self.windows():
            if has_state(window, pyatspi.STATE_ACTIVE):
                return window
        return None

    def find(self, name=None, role=None, root=None, bulky=False):
        roots = [root] if root is not None else self.windows()
        for top in roots:
            for node in walk(top, bulky=bulky):
                try:
                    if (role is None or node.getRole() == role) and (name is None or node.name == name):
                        return node
                except Exception:
                    continue
        return None

    def wait_find(self, name=None, role=None, root=None, timeout=DEFAULT_TIMEOUT, bulky=False):
        label = "%s %r" % (role if role is not None else "control", name)
        return self.wait_for(lambda: self.find(name, role, root, bulky), timeout, label)

    def window_named(self, name, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda: next((w for w in self.windows() if w.name == name), None), timeout,
                             "the window %r" % name)

    def find_text(self, phrase, root=None):
        """A control whose text holds the phrase (a message's body, an alert)."""
        roots = [root] if root is not None else self.windows()
        for top in roots:
            for node in walk(top):
                if phrase in text_of(node) or phrase in (node.name or ""):
                    return node
        return None

    def wait_text(self, phrase, root=None, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda: self.find_text(phrase, root), timeout, "the text %r" % phrase)

    def focused(self):
        window = self.active_window()
        if window is None:
            return None
        # A tab bar's current tab says it is focused wherever the focus is:
        # it counts only when nothing else is.
        tab = None
        for node in walk(window, bulky=False):
            if has_state(node, pyatspi.STATE_FOCUSED):
                if node.getRole() != pyatspi.ROLE_PAGE_TAB:
                    return node
                tab = tab or node
        return tab

    def wait_focus(self, name=None, role=None, timeout=DEFAULT_TIMEOUT):
        def matches():
            node = self.focused()
            if node is None:
                return None
            if (name is None or node.name == name) and (role is None or node.getRole() == role):
                return node
            return None
        try:
            return self.wait_for(matches, timeout, "focus on %r" % name)
        except ScenarioFailure:
            raise ScenarioFailure("focus is on %s, not %r" % (describe(self.focused()), name))

    def press(self, node):
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("press", "Press", "click", "activate", "SetFocus"):
                if action.getName(index) != "SetFocus":
                    action.doAction(index)
                    return
        action.doAction(0)

    def tab_cycle(self, limit=80):
        """The controls Tab alone visits in the active window, from the focus
        round to it again; raises when Tab never comes back or leaves the
        window."""
        window = self.active_window()
        start = self.focused()
        if window is None or start is None:
            raise ScenarioFailure("no window has the keyboard focus")
        first = identity(start)
        visited = [start]
        for _ in range(limit):
            self.key("Tab")
            previous = identity(visited[-1])
            try:
                node = self.wait_for(lambda: (n := self.focused()) is not None and identity(n) != previous and n,
                                     10, "the focus to move")
            except ScenarioFailure:
                raise ScenarioFailure("Tab does not move the focus from %s" % describe(visited[-1]))
            if self.active_window() is None or self.active_window().name != window.name:
                raise ScenarioFailure("Tab left the window %r for %s" % (window.name, describe(node)))
            if identity(node) == first:
                return visited
            visited.append(node)
        raise ScenarioFailure("Tab did not come back to %s after %d presses; it visited %s" %
                              (describe(start), limit, ", ".join(describe(n) for n in visited)))

    # --- the keyboard (XTest) ----------------------------------------------------

    def x_window_titled(self, title):
        # X's title carries the program's name after a dash, which the
        # accessible one does not: compared without it.
        names = {}
        for window in self.x_windows():
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                                  errors="replace").stdout.rstrip("\n")
            names[window] = name
            if name == title or name.rsplit(" \u2014 ", 1)[0] == title:
                return window
        raise ScenarioFailure("no window titled %r (there are %r)" % (title, list(names.values())))

    def picture_of(self, title, path):
        subprocess.run(["import", "-window", self.x_window_titled(title), path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def focus_window(self, title):
        """Gives the named window the keyboard, as a click on it would."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.x_window_titled(title)], check=True)
        self.wait_for(lambda: (w := self.active_window()) is not None and w.name == title,
                      what="the window %r active" % title)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "25", text], check=True)


# --- menus by keyboard ---------------------------------------------------------

def _highlighted(h, root, name):
    for node in walk(root):
        try:
            if node.getRole() == pyatspi.ROLE_MENU_ITEM and node.name == name and (
                    has_state(node, pyatspi.STATE_FOCUSED) or has_state(node, pyatspi.STATE_SELECTED)):
                return node
        except Exception:
            continue
    return None


def menu_by_keyboard(h, menu, item, limit=30):
    """Chooses the item of the active window's menu bar menu with the
    keyboard alone: Alt, Right to the menu, Down into it, Down to the item,
    Return."""
    window = h.active_window()
    if window is None:
        raise ScenarioFailure("no window has the keyboard for the menu %r" % menu)
    h.key("alt")
    for _ in range(limit):
        if _highlighted(h, window, menu):
            break
        h.key("Right")
    else:
        raise ScenarioFailure("Right never reached the menu %r" % menu)
    h.key("Down")
    for _ in range(limit):
        try:
            h.wait_for(lambda: _highlighted(h, window, item), 0.5, "the item %r" % item)
            break
        except ScenarioFailure:
            h.key("Down")
    else:
        raise ScenarioFailure("Down never reached the item %r of the menu %r" % (item, menu))
    h.key("Return")
# --- a proxy between the program and a server ---------------------------------

class LineProxy:
    """A TCP proxy for IMAP that can stop the program at an exact point of a
    conversation. It takes the client's STARTTLS itself (with the server's
    certificate and key, which the program trusts) and talks to the server
    in the clear, so it reads every line: a trigger sees each line from the
    client (before it is passed on) and from the server (before the client
    gets it); when it answers true, the proxy calls fire() and cuts every
    connection, passing nothing more. A fired trigger is disarmed. While
    down, the proxy takes connections and closes them at once, as a server
    gone away would."""

    def __init__(self, port, certificate=None, key=None):
        import socket
        import ssl
        import threading
        self._socket = socket
        self._ssl = ssl
        self.target = port
        self.tls = None
        if certificate:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(certificate, key)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.trigger = None
        self.fire = None
        self.down = False
        self.fired = threading.Event()
        self.connections = []
        self.client_lines = []
        self._thread = threading.Thread
        threading.Thread(target=self._accept, daemon=True).start()

    @staticmethod
    def for_dovecot(state):
        """A proxy before the scenario's Dovecot, with its certificate."""
        import re as _re
        with open(state["config"]) as config:
            text = config.read()
        certificate = _re.search(r"^ssl_cert\s*=\s*<(\S+)", text, _re.M).group(1)
        key = _re.search(r"^ssl_key\s*=\s*<(\S+)", text, _re.M).group(1)
        return LineProxy(state["imap"], certificate, key)

    def arm(self, trigger, fire):
        """trigger(direction, line) -> bool; direction "client" or "server"."""
        with self.lock:
            self.fired.clear()
            self.trigger = trigger
            self.fire = fire

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.down:
                self._close(client)
                continue
            try:
                server = self._socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                self._close(client)
                continue
            with self.lock:
                self.connections += [client, server]
            self._thread(target=self._serve, args=(client, server), daemon=True).start()

    def _serve(self, client, server):
        import select
        pending = {"client": b"", "server": b""}
        try:
            while True:
                ready = [client] if isinstance(client, self._ssl.SSLSocket) and client.pending() else []
                if not ready:
                    ready, _, _ = select.select([client, server], [], [], 1.0)
                for source in ready:
                    direction, sink = ("client", server) if source is client else ("server", client)
                    data = source.recv(65536)
                    if not data:
                        return
                    pending[direction] += data
                    *lines, pending[direction] = pending[direction].split(b"\n")
                    out = b""
                    for line in lines:
                        text = line.decode("utf-8", "replace").rstrip("\r")
                        if direction == "client":
                            self.client_lines.append(text)
                        if self._judge(direction, text):
                            self.cut()
                            return
                        if direction == "client" and self.tls and text.upper().endswith(" STARTTLS"):
                            client.sendall(text.split(" ", 1)[0].encode() + b" OK Begin TLS negotiation now\r\n")
                            client = self.tls.wrap_socket(client, server_side=True)
                            with self.lock:
                                self.connections.append(client)
                            continue
                        out += line + b"\n"
                    if out:
                        sink.sendall(out)
        except (OSError, ValueError):
            pass
        finally:
            self._close(client, server)

    def _judge(self, direction, text):
        with self.lock:
            trigger, fire = self.trigger, self.fire
        if trigger is None or not trigger(direction, text):
            return False
        with self.lock:
            self.trigger = None
        fire()
        self.fired.set()
        return True

    def cut(self):
        with self.lock:
            connections, self.connections = self.connections, []
        for connection in connections:
            self._close(connection)

    def _close(self, *sockets):
        for sock in sockets:
            try:
                sock.shutdown(self._socket.SHUT_RDWR)
            except (OSError, ValueError):
                pass
            try:
                sock.close()
            except OSError:
                pass

    def close(self):
        self.listener.close()
        self.cut()


def wait_choice(h, wanted):
    """Waits until the focused pop-up shows wanted as its choice (its
    text); a pop-up's name is its label's, not its choice."""
    h.wait_for(lambda: (node := h.focused()) is not None and node.getRole() == pyatspi.ROLE_COMBO_BOX
               and text_of(node) == wanted, what="the pop-up showing %r" % wanted)


# --- the account editor's pages ------------------------------------------------

def fill_account_pages(h, name="Work", port=None, password=None, close=True):
    """Fills the new account's pages by keyboard, from its first field:
    names and address, then the incoming server (STARTTLS) at port (the
    Dovecot's IMAP port unless given: a proxy's, or POP3's). close: the
    preferences window closed after (Ctrl+W), which keeps the account."""
    from scenarios import PASSWORD, tab_to, type_into
    type_into(h, "Account name", name)
    type_into(h, "Full name", "Alice Example")
    type_into(h, "Addresses", "alice@example.org")
    h.key("ctrl+Tab")  # the next page: the incoming server
    type_into(h, "Incoming server", "127.0.0.1")
    type_into(h, "Port", str(port or h.state["imap"]))
    type_into(h, "User name", h.state["user"])
    type_into(h, "Password", password or PASSWORD)
    tab_to(h, role=pyatspi.ROLE_COMBO_BOX)  # security
    h.key("Down")
    wait_choice(h, "STARTTLS")
    if close:
        preferences = h.active_window().name
        h.key("ctrl+w")
        h.wait_for(lambda: all(w.name != preferences for w in h.windows()), what="the preferences window closed")
