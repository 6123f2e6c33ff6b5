#!/usr/bin/python3
"""The line's page (bleconf-cli serve) in headless Chromium, driven through chromedriver, on a
seeded SQLite pool and on a seeded pool on a throw-away PostgreSQL server. On each:

- the figures the page shows are those of `pool status --json` and of SQL over the same pool
  (units per station, first-pass yield, a quiet station STALE and greyed, the identities in
  doubt oldest first with their ages, the slots, the last day's hours, failures by cause);
- a station, a port and a cause named with markup show it as text and run nothing;
- the server stopped: the page says it lost it and greys the figures; started again on the
  same port: the page is live again by itself;
- served on 127.0.0.2 with a token file: the page opened with ?token= is live and the token
  leaves the address bar; the browser keeps it as a persistent HttpOnly cookie, the tab keeps it
  nowhere; the page opened without it in a new tab, and after the browser restarted, is live,
  and a download clicked there is saved; without the token the page and its data are refused
  (401).

With --screenshot FILE it instead seeds a busy line (four stations, one quiet, a few identities
in doubt, several causes) and saves the page at 1920x1080.

Exit 77 (skipped) where Chromium, chromedriver or Python's selenium are missing.
"""

import argparse
import datetime
import json
import os
import random
import re
import secrets
import select
import shutil
import signal
import string
import subprocess
import sys
import tempfile
import time

# The helper beside this file, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_history  # noqa: E402
from line_history import Line, pool_time  # noqa: E402

SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

MARKUP_STATION = "<img src=x onerror=alert(1)>"
MARKUP_PORT = "<b>ttyUSB9</b>"
MARKUP_CAUSE = "<script>alert(2)</script>"
STALE_AFTER_SECONDS = 600


class Failed(Exception):
    pass


def eventually(what, probe, timeout=30.0):
    """Polls `probe` until it returns something true; fails naming `what` and the last value."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(0.2)
    raise Failed("waited %.0f s for %s; last seen: %r" % (timeout, what, last))


class Checks:
    """Mismatches collected over one look at the page, reported together."""

    def __init__(self, context):
        self.context = context
        self.wrong = []

    def equal(self, what, shown, expected):
        if shown != expected:
            self.wrong.append("%s: the page shows %r, expected %r" % (what, shown, expected))

    def true(self, what, condition):
        if not condition:
            self.wrong.append(what)

    def near(self, what, shown_text, expected, tolerance):
        try:
            shown = float(shown_text.split()[0])
        except (AttributeError, ValueError, IndexError):
            self.wrong.append("%s: the page shows %r, expected about %r" % (what, shown_text,
                                                                              expected))
            return
        if abs(shown - expected) > tolerance:
            self.wrong.append("%s: the page shows %r, expected %r" % (what, shown_text, expected))

    def done(self):
        if self.wrong:
            raise Failed(self.context + ":\n  " + "\n  ".join(self.wrong))


# --- the server ---------------------------------------------------------------------------


class Server:
    """bleconf-cli serve, started and waited for until it prints where it listens."""

    def __init__(self, cli, pool, listen, folder, extra=()):
        self.log = os.path.join(folder, "serve-%d.err" % time.monotonic_ns())
        with open(self.log, "w") as errors:
            self.process = subprocess.Popen(
                [cli, "serve", "--pool", pool, "--listen", listen,
                 "--stale-after", "%ds" % STALE_AFTER_SECONDS, *extra],
                stdout=subprocess.PIPE, stderr=errors, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline() if ready else ""
        found = re.search(r"http://([0-9.]+):([0-9]+)/", line)
        if not found:
            self.stop()
            with open(self.log) as errors:
                raise Failed("bleconf-cli serve --listen %s did not say where it listens: %r %s"
                             % (listen, line, errors.read()))
        self.host, self.port = found.group(1), int(found.group(2))
        self.address = "http://%s:%d/" % (self.host, self.port)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def start_again(cli, pool, host, port, folder, extra=()):
    """The server on the port it had: a few tries while the system still holds the port."""
    for attempt in range(10):
        try:
            return Server(cli, pool, "%s:%d" % (host, port), folder, extra)
        except Failed:
            if attempt == 9:
                raise
            time.sleep(1)


# --- the browser --------------------------------------------------------------------------


def open_browser(folder, profile=None):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--user-data-dir=" + (profile or os.path.join(folder, "chromium")),
                     "--no-proxy-server", "--window-size=1920,1080", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-extensions", "--hide-scrollbars",
                     "--force-device-scale-factor=1"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    # Exactly 1920x1080 of page, whatever the window's frame takes.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1920, "height": 1080, "deviceScaleFactor": 1,
                            "mobile": False})
    # Before any script of the page: alert() only records what it was asked to show.
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
        "window.__alerts = [];"
        "window.alert = function (m) { window.__alerts.push(String(m)); };")})
    return driver


# One look at the page, read in one script so that no poll changes it half-way.
SNAPSHOT = r"""
const text = (root, name) => {
  const node = root.querySelector('[data-figure="' + name + '"]');
  return node ? node.textContent : null;
};
const connection = document.getElementById('connection');
const asOf = document.getElementById('as-of');
return {
  state: connection ? connection.getAttribute('data-state') : null,
  connection: connection ? connection.textContent : null,
  away: document.body.classList.contains('away'),
  mainOpacity: document.querySelector('main') ? getComputedStyle(document.querySelector('main')).opacity : null,
  asOf: asOf ? asOf.getAttribute('data-as-of') : null,
  asOfTimes: [...document.querySelectorAll('time[data-as-of]')].map(t => t.getAttribute('data-as-of')),
  stations: [...document.querySelectorAll('#stations article.station')].map(a => ({
    station: a.getAttribute('data-station'),
    title: a.querySelector('h3').firstChild.nodeValue,
    stale: a.getAttribute('data-stale'),
    staleMark: text(a, 'station-stale'),
    staleMarkShown: a.querySelector('[data-figure="station-stale"]') !== null &&
                    a.querySelector('[data-figure="station-stale"]').getClientRects().length > 0,
    rate: text(a, 'station-rate'),
    shiftRate: text(a, 'station-shift-rate'),
    units: text(a, 'station-units'),
    yield: text(a, 'station-yield'),
    topCause: text(a, 'station-top-cause'),
    rateColor: getComputedStyle(a.querySelector('[data-figure="station-rate"]')).color,
    gaugeFill: getComputedStyle(a.querySelector('.gauge .fill')).fill,
  })),
  slots: [...document.querySelectorAll('#slots tbody tr')].map(r => ({
    station: r.getAttribute('data-station'), port: r.getAttribute('data-port'),
    cells: [...r.cells].map(c => c.textContent),
    units: text(r, 'slot-units'), failures: text(r, 'slot-failures'),
    rate: text(r, 'slot-failure-rate'),
  })),
  free: text(document, 'pool-free'),
  inDoubt: [...document.querySelectorAll('#in-doubt tbody tr')].map(r => ({
    identity: r.getAttribute('data-identity'), station: text(r, 'doubt-station'),
    port: text(r, 'doubt-port'), age: text(r, 'doubt-age'),
  })),
  hours: [...document.querySelectorAll('#chart-units [data-hour]')].map(
    b => [b.getAttribute('data-hour'), b.getAttribute('data-units')]),
  causes: [...document.querySelectorAll('#chart-causes [data-cause]')].map(
    g => [g.getAttribute('data-kind'), g.getAttribute('data-count'), g.querySelector('text').textContent]),
  images: document.getElementsByTagName('img').length,
  scripts: [...document.scripts].map(s => s.getAttribute('src')),
  alerts: window.__alerts === undefined ? null : window.__alerts,
  href: location.href,
};
"""


def look(driver):
    return driver.execute_script(SNAPSHOT)


def live(driver):
    """The page once it shows figures read from the server."""
    def probe():
        snap = look(driver)
        return snap if snap["state"] == "ok" and snap["asOf"] else None
    return eventually("the page to show the pool's figures", probe, 30)


def fetch_status(driver, path, token=None):
    """The HTTP status the page's own origin gets for `path` (with a token header or none)."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const headers = arguments[1] ? {Authorization: 'Bearer ' + arguments[1]} : {};"
        "fetch(arguments[0], {headers: headers, cache: 'no-store'})"
        "  .then(r => done(r.status), e => done('failed: ' + e));", path, token)


# --- what the page must show ----------------------------------------------------------------


def duration_text(seconds):
    """An age as the page writes it."""
    s = max(0, seconds)
    if s < 60:
        return "%d s" % s
    minutes = s // 60
    if minutes < 60:
        return "%d min" % minutes
    hours = minutes // 60
    if hours < 48:
        return "%d h %d min" % (hours, minutes % 60)
    return "%d days %d h" % (hours // 24, hours % 24)


def seed_checked_line(cli, back_end):
    """Three busy stations, one of them named with markup, and one quiet for 90 minutes; a
    failure and its passing retest; identities in doubt of different ages. Every unit falls in
    the shift (the last 8 hours), so that what the page counts this shift is all the pool has."""
    line = Line(cli, back_end, "checked", 40)
    now = datetime.datetime.now(datetime.timezone.utc)

    def ago(minutes):
        return now - datetime.timedelta(minutes=minutes)

    # st-a: a failure (no reply) and its retest that passed, passes, a port lost.
    failed = line.unit("st-a", "ttyUSB1", ago(50), ago(49.5), "in_doubt", "no reply")
    line.retest(failed, "st-a", "ttyUSB1", ago(48), ago(47.5))
    line.unit("st-a", "ttyUSB0", ago(40), ago(39.5))
    line.unit("st-a", "ttyUSB0", ago(6), ago(5.5))
    line.unit("st-a", "ttyUSB1", ago(5), ago(4.5), "free", "port lost")
    line.unit("st-a", "ttyUSB0", ago(3), ago(2.5))
    line.unit("st-a", "ttyUSB1", ago(2), ago(1.5))
    # st-b: quiet since 90 minutes ago; one of its units in doubt since two hours.
    line.unit("st-b", "ttyACM0", ago(130), ago(125.5), "in_doubt", "write failed")
    line.unit("st-b", "ttyACM0", ago(100), ago(99))
    line.unit("st-b", "ttyACM1", ago(91), ago(90))
    # st-c: two slots failing often; one in doubt for 25 minutes, one for 3.
    line.unit("st-c", "COM3", ago(30), ago(29.5))
    line.unit("st-c", "COM3", ago(26), ago(25.5), "in_doubt", "no reply to AT+NAMEBLE-00005",
              kind="no-reply")
    line.unit("st-c", "COM4", ago(20), ago(19.5), "free", "port lost before AT+NAMEBLE-00006",
              kind="port-lost")
    line.unit("st-c", "COM4", ago(15), ago(14.5), "free", "port lost before AT+NAMEBLE-00007",
              kind="port-lost")
    line.unit("st-c", "COM4", ago(4), ago(3.25), "in_doubt", "no reply to AT+NAMEBLE-00008",
              kind="no-reply")
    line.unit("st-c", "COM3", ago(3), ago(2.5))
    # A station, a port and a kind of failure named with markup (a kind this program does not
    # know, as a newer writer may store, is shown as its code).
    line.unit(MARKUP_STATION, MARKUP_PORT, ago(9), ago(8.5), "free", MARKUP_CAUSE,
              kind=MARKUP_CAUSE)
    line.unit(MARKUP_STATION, MARKUP_PORT, ago(7), ago(6.5))
    # A claim held now: a station with no unit yet is quiet too.
    line.hold("st-d", "ttyUSB0", ago(1))
    line.write()
    return line


def check_figures(cli, line, snap, context):
    expected = line_history.expected_figures(line.back_end, line.location, snap["asOf"],
                                             STALE_AFTER_SECONDS)
    checks = Checks(context)
    checks.true("every 'as of' time on the page is the figures' time: %r" % snap["asOfTimes"],
                set(snap["asOfTimes"]) == {snap["asOf"]})

    # Stations.
    shown = {s["station"]: s for s in snap["stations"]}
    checks.equal("stations", sorted(shown), sorted(expected["stations"]))
    fresh = [s for s in snap["stations"] if s["stale"] == "false"]
    for name, want in expected["stations"].items():
        s = shown.get(name)
        if s is None:
            continue
        checks.equal(name + ": name as text", s["title"], name)
        checks.near(name + ": units/h over 10 min", s["rate"], want["units_10"] * 6.0, 0.001)
        checks.near(name + ": units/h this shift", s["shiftRate"], want["units_shift"] / 8.0,
                    0.051 if want["units_shift"] / 8.0 < 10 else 0.51)
        checks.equal(name + ": units (10 min / shift)", s["units"],
                     "%d / %d" % (want["units_10"], want["units_shift"]))
        if want["yield"] is None:
            checks.equal(name + ": first-pass yield", s["yield"], "—")
        else:
            checks.near(name + ": first-pass yield", s["yield"], want["yield"] * 100, 0.051)
        checks.equal(name + ": stale", s["stale"], "true" if want["stale"] else "false")
        if want["stale"]:
            # STALE and greyed, never shown as a healthy figure.
            checks.equal(name + ": the STALE mark", s["staleMark"], "STALE")
            checks.true(name + ": the STALE mark is on screen", s["staleMarkShown"])
            rgb = [int(v) for v in re.findall(r"[0-9]+", s["rateColor"])[:3]]
            checks.true(name + ": the rate is grey, not %s" % s["rateColor"],
                        len(rgb) == 3 and max(rgb) - min(rgb) <= 48)
            for other in fresh:
                checks.true(name + ": the rate's colour %s is not a live station's" % s["rateColor"],
                            s["rateColor"] != other["rateColor"])
                checks.true(name + ": the gauge's fill %s is not a live station's" % s["gaugeFill"],
                            s["gaugeFill"] != other["gaugeFill"])
        else:
            checks.equal(name + ": no STALE mark", s["staleMark"], None)
    checks.true("st-b, quiet for 90 minutes, is stale", shown.get("st-b", {}).get("stale") == "true")
    checks.true("st-d, never a unit, is stale", shown.get("st-d", {}).get("stale") == "true")
    checks.true("st-a, a unit 2 minutes ago, is live", shown.get("st-a", {}).get("stale") == "false")
    checks.near("st-a's first-pass yield: the passing retest counts not", shown.get("st-a", {}).get(
        "yield"), 100.0 * 4 / 6, 0.051)

    # Slots.
    slots = {(r["station"], r["port"]): (int(r["units"]), int(r["failures"])) for r in snap["slots"]}
    checks.equal("slots (units, failures)", slots,
                 {k: (v["units"], v["failures"]) for k, v in expected["slots"].items()})
    for r in snap["slots"]:
        units, failures = int(r["units"]), int(r["failures"])
        checks.near("slot %s %s failure rate" % (r["station"], r["port"]), r["rate"],
                    100.0 * failures / units, 0.051)

    # The pool, and what bleconf-cli pool status says of the same pool.
    status = json.loads(subprocess.run([cli, "pool", "status", "--pool", line.location, "--json"],
                                       check=True, capture_output=True, text=True,
                                       timeout=60).stdout)
    checks.equal("free identities (SQL)", snap["free"], str(expected["free"]))
    checks.equal("free identities (pool status)", snap["free"], str(status["counts"]["free"]))
    for station in status["stations"]:
        name = station["station"]
        passes = sum(u - f for (s, _), (u, f) in slots.items() if s == name)
        checks.equal(name + ": units passed this shift against pool status' done", passes,
                     station["done"])
        doubts = sum(1 for d in snap["inDoubt"] if d["station"] == name)
        checks.equal(name + ": in doubt against pool status", doubts, station["in_doubt"])

    # In doubt: oldest first, with their ages.
    checks.equal("identities in doubt, oldest first", [int(d["identity"]) for d in snap["inDoubt"]],
                 [identity for identity, _ in expected["in_doubt"]])
    checks.equal("ages of the identities in doubt", [d["age"] for d in snap["inDoubt"]],
                 [duration_text(age) for _, age in expected["in_doubt"]])
    checks.equal("three identities in doubt", len(snap["inDoubt"]), 3)

    # The last day's bars, and the failures by cause.
    checks.equal("hours in the last day's chart", len(snap["hours"]), 24)
    checks.equal("units per hour", {h[:13]: int(u) for h, u in snap["hours"] if int(u) > 0},
                 expected["hours"])
    checks.equal("failures by cause", {c: int(n) for c, n, _ in snap["causes"]}, expected["causes"])
    checks.equal("causes largest first", [int(n) for _, n, _ in snap["causes"]],
                 sorted((int(n) for _, n, _ in snap["causes"]), reverse=True))
    checks.done()


def check_markup_is_text(snap, context):
    checks = Checks(context)
    titles = [s["title"] for s in snap["stations"]]
    checks.true("the station named %r shows those characters: %r" % (MARKUP_STATION, titles),
                MARKUP_STATION in titles)
    checks.true("the port named %r shows those characters" % MARKUP_PORT,
                any(r["cells"][:2] == [MARKUP_STATION, MARKUP_PORT] for r in snap["slots"]))
    checks.true("the cause %r shows those characters" % MARKUP_CAUSE,
                any(c[2] == MARKUP_CAUSE for c in snap["causes"]))
    checks.equal("img elements on the page", snap["images"], 0)
    checks.equal("scripts on the page", [s.split("?")[0] if s else s for s in snap["scripts"]],
                 ["/page.js"])
    checks.equal("alert() calls", snap["alerts"], [])
    checks.done()


# Each table cell at a phone's width: its column's heading shown before it, and both on one
# line (with the columns side by side, headings and values broke letter by letter).
PHONE_CELLS = r"""
return [...document.querySelectorAll('#in-doubt tbody td, #slots tbody td')].map(td => {
  const style = getComputedStyle(td);
  const line = parseFloat(style.lineHeight) || 1.25 * parseFloat(style.fontSize);
  const height = td.getBoundingClientRect().height - parseFloat(style.paddingTop) -
                 parseFloat(style.paddingBottom);
  const heading = td.closest('table').tHead.rows[0].cells[td.cellIndex].textContent;
  return {heading: heading, label: getComputedStyle(td, '::before').content, text: td.textContent,
          lines: height / line, right: td.getBoundingClientRect().right};
});
"""


def check_phone_width(driver, context):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1,
                            "mobile": False})
    try:
        cells = eventually("the tables at a phone's width", lambda: driver.execute_script(
            PHONE_CELLS) or None, 10)
        checks = Checks(context + ", tables at 390 px")
        for cell in cells:
            what = "%s %r" % (cell["heading"], cell["text"])
            checks.equal(what + ": its heading before it", cell["label"], '"%s"' % cell["heading"])
            checks.true("%s: on one line, not broken letter by letter (%.1f lines)"
                        % (what, cell["lines"]), cell["lines"] < 1.6)
            checks.true("%s: within the page's width" % what, cell["right"] <= 390)
        checks.done()
    finally:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1920, "height": 1080, "deviceScaleFactor": 1,
                                "mobile": False})


def check_server_lost_and_back(cli, driver, line, server, folder, context):
    before = live(driver)["asOf"]
    host, port = server.host, server.port
    server.stop()
    lost = eventually(context + ": the page to say it lost the server",
                      lambda: (lambda s: s if s["state"] == "lost" else None)(look(driver)), 30)
    checks = Checks(context + ", server stopped")
    checks.true("the connection line says the server is lost: %r" % lost["connection"],
                lost["connection"].startswith("Lost the server at "))
    checks.true("the figures are greyed", lost["away"] and float(lost["mainOpacity"]) < 1)
    checks.done()
    server = start_again(cli, line.location, host, port, folder)
    back = eventually(context + ": the page to be live again, with newer figures",
                      lambda: (lambda s: s if s["state"] == "ok" and s["asOf"] > before else None)(
                          look(driver)), 45)
    checks = Checks(context + ", server back")
    checks.true("nothing greyed", not back["away"] and float(back["mainOpacity"]) == 1)
    checks.done()
    return server


def write_token_file(folder):
    token = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(40))
    path = os.path.join(folder, "line-%d.token" % time.monotonic_ns())
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, (token + "\n").encode())
    os.close(fd)
    return token, path


def check_token_cookie(cookies, token, checks):
    """The token as the browser keeps it: for this server's every path, out of scripts' reach,
    sent by this site only, over plain HTTP, and kept beyond the browser's session."""
    kept = [c for c in cookies if c["value"] == token]
    checks.equal("cookies holding the token", len(kept), 1)
    if not kept:
        return
    cookie = kept[0]
    checks.true("the cookie is HttpOnly: %r" % cookie, cookie.get("httpOnly") is True)
    checks.true("the cookie is SameSite Strict or Lax: %r" % cookie,
                cookie.get("sameSite") in ("Strict", "Lax"))
    checks.equal("the cookie's path", cookie.get("path"), "/")
    checks.true("the cookie is not Secure on plain HTTP: %r" % cookie,
                cookie.get("secure") is False)
    # A cookie without an expiry is gone when the browser closes: a wall screen restarting
    # would need the token again.
    checks.true("the cookie outlives the browser's session (an expiry months away): %r" % cookie,
                cookie.get("expiry", 0) > time.time() + 180 * 86400)


def check_download_by_link(cli, driver, line, folder, checks):
    """A download clicked on the page, let in by the cookie alone: the file the browser saves
    holds the header and rows `pool export` prints, and the page stays where it is."""
    downloads = os.path.join(folder, "downloads-%d" % time.monotonic_ns())
    os.makedirs(downloads)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    before = driver.current_url
    driver.find_element("id", "download-identities-csv").click()
    saved = os.path.join(downloads, "identities.csv")
    eventually("the browser to save identities.csv",
               lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 30)
    with open(saved, newline="") as got:
        downloaded = got.read().splitlines()
    exported = subprocess.run([cli, "pool", "export", "--pool", line.location, "--format", "csv"],
                              check=True, capture_output=True, text=True,
                              timeout=60).stdout.splitlines()
    checks.equal("the saved download's header", downloaded[:1], exported[:1])
    checks.true("the saved download holds rows: %r" % downloaded[:3], len(downloaded) > 1)
    checks.equal("the saved download's rows not in pool export",
                 sorted(set(downloaded[1:]) - set(exported[1:])), [])
    checks.equal("the page after the download", driver.current_url, before)
    # A range from the two fields goes into the links' addresses as UTC; one that ends before
    # it begins is refused on the page with its reason.
    set_range = ("for (const [id, value] of [['download-from', arguments[0]], "
                 "['download-to', arguments[1]]]) {"
                 "  const field = document.getElementById(id); field.value = value;"
                 "  field.dispatchEvent(new Event('input', {bubbles: true})); }"
                 "return document.getElementById('download-events-csv').getAttribute('href');")
    href = driver.execute_script(set_range, "2026-12-15T14:00:00", "2026-12-15T15:30:00")
    found = re.fullmatch(r"/download/events\.csv\?from=([^&]+)&to=([^&]+)", href or "")
    checks.true("the range in the link's address: %r" % href, found is not None)
    if found:
        hours = [datetime.datetime.fromisoformat(found.group(i).replace("%3A", ":")
                                                 .replace("Z", "+00:00")) for i in (1, 2)]
        checks.equal("the range's length in the link", hours[1] - hours[0],
                     datetime.timedelta(minutes=90))
    driver.execute_script(set_range, "2026-12-15T14:00:00", "2026-12-15T13:00:00")
    driver.find_element("id", "download-events-csv").click()
    refused = driver.find_element("id", "download-status").text
    checks.true("a range that ends before it begins is refused with its reason: %r" % refused,
                "before it begins" in refused)


def check_token(cli, driver, line, folder, context):
    token, path = write_token_file(folder)
    server = Server(cli, line.location, "127.0.0.2:0", folder, ["--token-file", path])
    try:
        checks = Checks(context + ", with a token on 127.0.0.2")
        checks.equal("listens on", server.host, "127.0.0.2")
        driver.get(server.address + "?token=" + token)
        snap = live(driver)
        checks.equal("the address bar", snap["href"], server.address)
        checks.true("the token is not in the address bar", token not in snap["href"])
        expected_free = line_history.expected_figures(
            line.back_end, line.location, snap["asOf"], STALE_AFTER_SECONDS)["free"]
        checks.equal("free identities", snap["free"], str(expected_free))
        checks.true("the token is not in the page's text", token not in driver.page_source)
        checks.equal("the data with the token", fetch_status(driver, "/api/line", token), 200)
        # The browser keeps it as a cookie its scripts cannot read, so that the page opened again
        # without it (a wall screen's browser restarting) is live.
        check_token_cookie(driver.get_cookies(), token, checks)
        checks.true("the page's scripts cannot read the token",
                    token not in driver.execute_script("return document.cookie"))
        for key in ("sessionStorage", "localStorage"):
            checks.true("the token is not in the tab's %s" % key, token not in driver.execute_script(
                "return JSON.stringify(Object.entries(window.%s))" % key))
        driver.get(server.address)
        checks.equal("the page opened again without the token, with the cookie",
                     live(driver)["href"], server.address)
        # A new tab, which shares nothing with the first but the browser's cookies.
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        try:
            driver.get(server.address)
            try:
                snap = live(driver)
            except Failed as failure:
                raise Failed(checks.context + ": a new tab opened without the token: %s" % failure)
            checks.equal("a new tab's address", snap["href"], server.address)
            check_download_by_link(cli, driver, line, folder, checks)
        finally:
            driver.close()
            driver.switch_to.window(first)
        # Opened without the token by a browser that never had it: the page and its data are
        # refused.
        driver.delete_all_cookies()
        driver.get(server.address)
        checks.equal("the page without the token shows no figure",
                     driver.execute_script("return document.querySelectorAll('[data-figure]').length"),
                     0)
        checks.true("the refusal says a token is needed: %r" % driver.page_source[:300],
                    "token" in driver.execute_script("return document.body.textContent"))
        checks.equal("the data without a token", fetch_status(driver, "/api/line"), 401)
        checks.equal("the data with another token", fetch_status(driver, "/api/line", "x" * 40), 401)
        checks.equal("the page itself without a token", fetch_status(driver, "/"), 401)
        checks.done()
    finally:
        server.stop()


def check_token_after_restart(cli, line, folder, context):
    """The page opened once with its token, the browser closed and started again on the same
    profile: the page opened without the token is live."""
    token, path = write_token_file(folder)
    server = Server(cli, line.location, "127.0.0.2:0", folder, ["--token-file", path])
    profile = os.path.join(folder, "restarted-%d" % time.monotonic_ns())
    try:
        browser = open_browser(folder, profile)
        try:
            browser.get(server.address + "?token=" + token)
            live(browser)
        finally:
            browser.quit()
        browser = open_browser(folder, profile)
        try:
            browser.get(server.address)
            try:
                live(browser)
            except Failed as failure:
                raise Failed(context + ": the page opened without the token after the browser "
                             "restarted: %s" % failure)
        finally:
            browser.quit()
    finally:
        server.stop()


def run_back_end(cli, driver, back_end, folder):
    context = back_end.name
    line = seed_checked_line(cli, back_end)
    server = Server(cli, line.location, "127.0.0.1:0", folder)
    try:
        driver.get(server.address)
        snap = live(driver)
        check_figures(cli, line, snap, context + ", figures")
        check_markup_is_text(snap, context + ", texts with markup")
        check_phone_width(driver, context)
        # The page once more after polls: the figures are the same, nothing has run.
        before = snap["asOf"]
        snap = eventually("a later poll", lambda: (lambda s: s if s["asOf"] > before else None)(
            look(driver)), 30)
        check_figures(cli, line, snap, context + ", figures after a poll")
        check_markup_is_text(snap, context + ", texts with markup after a poll")
        server = check_server_lost_and_back(cli, driver, line, server, folder, context)
    finally:
        server.stop()
    check_token(cli, driver, line, folder, context)
    check_token_after_restart(cli, line, folder, context)
    print("%s: the page's figures, texts, lost server and token checked" % context)


# --- the picture ----------------------------------------------------------------------------


def seed_busy_line(cli, back_end):
    """Four stations over the last 16 hours at about 50 units an hour each; st-03's second port
    failing often; st-04 quiet for the last 47 minutes; a few identities left in doubt."""
    rng = random.Random(7)
    line = Line(cli, back_end, "busy", 6000)
    now = datetime.datetime.now(datetime.timezone.utc)
    causes = [(("no reply to AT+MAC", "no-reply"), 5), (("port lost", "port-lost"), 2),
              (("unexpected reply to AT+MAC: ERROR", "unexpected-reply"), 2),
              (("write failed", "failed"), 1)]
    leave_in_doubt = [("st-01", 9), ("st-02", 41), ("st-03", 132)]  # station, minutes ago
    plans = {"st-01": (52, ["ttyUSB0", "ttyUSB1"], 0.03, 0),
             "st-02": (47, ["ttyUSB0", "ttyUSB1"], 0.04, 0),
             "st-03": (38, ["ttyACM0", "ttyACM1"], 0.05, 0),
             "st-04": (44, ["ttyUSB0", "ttyUSB1", "ttyUSB2"], 0.03, 47)}
    units = []
    for station, (per_hour, ports, failing, quiet_minutes) in plans.items():
        at = now - datetime.timedelta(hours=16, minutes=rng.uniform(0, 20))
        end = now - datetime.timedelta(minutes=quiet_minutes + 0.5)
        while at < end:
            port = rng.choice(ports)
            chance = failing * (3 if (station, port) == ("st-03", "ttyACM1") else 1)
            # Now and then a longer wait (a module jammed in the fixture), 10 minutes at most.
            pause = 25 if rng.random() < 0.004 else 0
            gap = rng.expovariate(per_hour / 3600.0) + pause * 60
            at = at + datetime.timedelta(seconds=min(gap, 600))
            if at >= end:
                break
            units.append((at, station, port, rng.random() < chance))
    units.sort()
    for at, station, port, fails in units:
        done_at = at + datetime.timedelta(seconds=rng.uniform(25, 45))
        if done_at > now:
            continue
        if not fails:
            line.unit(station, port, at, done_at)
            continue
        cause, kind = rng.choices([c for c, _ in causes], [w for _, w in causes])[0]
        if kind == "port-lost":
            line.unit(station, port, at, done_at, "free", cause, kind=kind)
            continue
        identity = line.unit(station, port, at, done_at, "in_doubt", cause, kind=kind)
        retest_at = done_at + datetime.timedelta(seconds=20)
        if retest_at + datetime.timedelta(seconds=40) < now:
            line.retest(identity, station, port, retest_at, retest_at + datetime.timedelta(seconds=35))
    # Left in doubt: minutes ago.
    for station, minutes in leave_in_doubt:
        at = now - datetime.timedelta(minutes=minutes, seconds=40)
        line.unit(station, plans[station][1][0], at, at + datetime.timedelta(seconds=30),
                  "in_doubt", "no reply")
    line.write()
    return line


def take_screenshot(cli, driver, folder, target):
    back_end = line_history.SqliteBackEnd(folder)
    line = seed_busy_line(cli, back_end)
    server = Server(cli, line.location, "127.0.0.1:0", folder, ["--target-per-hour", "50"])
    try:
        driver.get(server.address)
        live(driver)
        time.sleep(2.5)  # one poll more: the settings (the target) are read with the first
        live(driver)
        driver.execute_script("window.scrollTo(0, 0)")
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        with open(target, "wb") as picture:
            picture.write(driver.get_screenshot_as_png())
        print("the line's page at 1920x1080:", target)
    finally:
        server.stop()


# --- the run --------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bleconf-cli", required=True)
    parser.add_argument("--screenshot", metavar="FILE")
    parser.add_argument("--back-end", choices=["sqlite", "postgres"], action="append")
    args = parser.parse_args()

    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        print("skipped: missing %s (scripts/install-deps.sh installs chromium, chromium-driver "
              "and python3-selenium)" % ", ".join(missing))
        return SKIPPED

    folder = tempfile.mkdtemp(prefix="bleconf-browser-")
    driver = None
    back_ends = []
    try:
        driver = open_browser(folder)
        if args.screenshot:
            take_screenshot(args.bleconf_cli, driver, folder, args.screenshot)
            return 0
        for name in args.back_end or ["sqlite", "postgres"]:
            back_end = (line_history.SqliteBackEnd(folder) if name == "sqlite"
                        else line_history.PostgresBackEnd())
            back_ends.append(back_end)
            run_back_end(args.bleconf_cli, driver, back_end, folder)
        return 0
    except Failed as failure:
        print("FAILED:", failure)
        return 1
    finally:
        if driver is not None:
            driver.quit()
        for back_end in back_ends:
            back_end.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
