"""A line's history in a pool, and the figures SQL over that pool gives, for the browser test.

The pool is made by bleconf-cli itself (pool init, pool add); the units are written afterwards
by SQL as the pool writes them: a claim is an event from free (or in_doubt, for a retest) to
claimed, a unit's end an event from claimed to done, in_doubt or free, and the identity row
keeps its last claim. Back ends: a SQLite file, or a database on a throw-away PostgreSQL
server reached through its Unix socket only.
"""

import datetime
import glob
import os
import pwd
import shutil
import sqlite3
import subprocess
import tempfile
import uuid

UTC = datetime.timezone.utc


def pool_time(moment):
    """A time as the pool writes it: "2026-12-15T14:03:07.125Z"."""
    moment = moment.astimezone(UTC)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def parse_pool_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=UTC)


def literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    return "'" + str(value).replace("'", "''") + "'"


class SqliteBackEnd:
    name = "sqlite"

    def __init__(self, folder):
        self.folder = folder

    def new_pool(self, name):
        return os.path.join(self.folder, name + ".db")

    def run(self, location, script):
        db = sqlite3.connect(location, timeout=10)
        try:
            db.executescript(script)
            db.commit()
        finally:
            db.close()

    def rows(self, location, sql):
        db = sqlite3.connect(location, timeout=10)
        try:
            return [tuple(None if v is None else str(v) for v in row) for row in db.execute(sql)]
        finally:
            db.close()

    def close(self):
        pass


class PostgresBackEnd:
    """A PostgreSQL server of its own: initdb in a temporary folder, its socket there, no TCP;
    run as nobody when the test runs as root (PostgreSQL refuses to run as root)."""

    name = "postgres"
    user = "bleconf_browser"

    def __init__(self):
        found = sorted(
            (p for p in glob.glob("/usr/lib/postgresql/*/bin")
             if os.path.exists(p + "/initdb") and os.path.exists(p + "/pg_ctl")),
            key=lambda p: int(p.split("/")[-2]) if p.split("/")[-2].isdigit() else -1)
        if not found:
            raise RuntimeError("PostgreSQL's programs are not in /usr/lib/postgresql/*/bin: "
                               "scripts/install-deps.sh installs them (postgresql)")
        self.bin = found[-1]
        # Short: the socket's path must fit in about 100 bytes.
        self.folder = tempfile.mkdtemp(prefix="bcbr", dir="/tmp")
        self.data = os.path.join(self.folder, "data")
        self.as_server = []
        self.databases = 0
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.folder, nobody.pw_uid, nobody.pw_gid)
            self.as_server = ["/usr/bin/setpriv", "--reuid=%d" % nobody.pw_uid,
                              "--regid=%d" % nobody.pw_gid, "--clear-groups"]
        try:
            self._server("initdb", "-D", self.data, "-U", self.user, "-E", "UTF8", "--no-locale",
                         "--no-sync", "--auth=trust")
            with open(os.path.join(self.data, "postgresql.conf"), "a") as conf:
                conf.write("\nunix_socket_directories = '%s'\nlisten_addresses = ''\n"
                           "fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n"
                           % self.folder)
            self._server("pg_ctl", "start", "-D", self.data, "-w", "-l",
                         os.path.join(self.folder, "server.log"))
        except Exception:
            self.close()
            raise

    def _server(self, program, *arguments):
        subprocess.run(self.as_server + [os.path.join(self.bin, program), *arguments],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)

    def new_pool(self, name):
        self.databases += 1
        database = "%s_%d" % (name.replace("-", "_"), self.databases)
        subprocess.run([os.path.join(self.bin, "createdb"), "-h", self.folder, "-U", self.user,
                        database], check=True, timeout=60)
        return "postgresql://%s@/%s?host=%s" % (self.user, database, self.folder)

    def _psql(self, location, extra, text):
        database = location.split("@/", 1)[1].split("?", 1)[0]
        done = subprocess.run(
            [os.path.join(self.bin, "psql"), "-h", self.folder, "-U", self.user, "-d", database,
             "-X", "-q", "-v", "ON_ERROR_STOP=1", *extra],
            input=text, capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("psql on %s failed: %s" % (database, done.stderr.strip()))
        return done.stdout

    def run(self, location, script):
        self._psql(location, ["-f", "-"], script)

    def rows(self, location, sql):
        null = "\x01"
        out = self._psql(location, ["-A", "-t", "-F", "\x1f", "-P", "null=" + null, "-f", "-"],
                         sql + ";\n")
        return [tuple(None if v == null else v for v in line.split("\x1f"))
                for line in out.split("\n") if line != ""]

    def close(self):
        if os.path.exists(os.path.join(self.data, "postmaster.pid")):
            try:
                self._server("pg_ctl", "stop", "-D", self.data, "-m", "immediate", "-w")
            except subprocess.CalledProcessError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)


class Line:
    """A pool made by bleconf-cli with `count` free identities, and units written into it."""

    def __init__(self, cli, back_end, name, count):
        self.back_end = back_end
        self.location = back_end.new_pool(name)
        subprocess.run([cli, "pool", "init", "--pool", self.location], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        subprocess.run([cli, "pool", "add", "--pool", self.location, "--count", str(count),
                        "--name-pattern", "BLE-#####"], check=True, stdout=subprocess.DEVNULL,
                       timeout=60)
        self.free_ids = [int(row[0]) for row in
                         back_end.rows(self.location, "SELECT id FROM identities ORDER BY id")]
        self.statements = []

    def _event(self, identity, at, from_state, to_state, cause, token, station, port, kind=None):
        # The end of a claim is a unit, and says whether it is its identity's first, as the
        # pool writes it: worked out in SQL from the units written before it. A failed unit's
        # `kind` is the code of what it is counted under (events.cause_kind).
        first_unit = "NULL"
        if from_state == "claimed":
            first_unit = ("CASE WHEN EXISTS (SELECT 1 FROM events p WHERE p.identity_id = %d AND "
                          "p.from_state = 'claimed' AND p.to_state IN ('done', 'in_doubt', "
                          "'free')) THEN 0 ELSE 1 END" % identity)
        self.statements.append(
            "INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, "
            "station, port, adapter_serial, process, cause_kind, first_unit) VALUES (%s, %s);" % (
                ", ".join(literal(v) for v in (identity, pool_time(at), from_state, to_state, cause,
                                               token, station, port, "A10K" + port[-1:], 4001,
                                               kind)), first_unit))

    def hold(self, station, port, at, identity=None, from_state="free", cause="claimed"):
        """A claim of the next free identity (or of `identity`, a retest), held."""
        if identity is None:
            identity = self.free_ids.pop(0)
        token = uuid.uuid4().hex
        self._event(identity, at, from_state, "claimed", cause, token, station, port)
        self.statements.append(
            "UPDATE identities SET state = 'claimed', claim_token = %s, station = %s, port = %s, "
            "adapter_serial = %s, process = 4001, claimed_at = %s, finished_at = NULL "
            "WHERE id = %d;" % (literal(token), literal(station), literal(port),
                                literal("A10K" + port[-1:]), literal(pool_time(at)), identity))
        return identity, token

    def unit(self, station, port, claim_at, end_at, to_state="done", cause="configured",
             identity=None, from_state="free", kind=None):
        """A unit of the next free identity; a failure is counted under `kind` ("failed" when
        none is given, as the pool stores it)."""
        identity, token = self.hold(station, port, claim_at, identity, from_state,
                                    "claimed" if from_state == "free" else "retest")
        if to_state != "done" and kind is None:
            kind = "failed"
        self._event(identity, end_at, "claimed", to_state, cause, token, station, port, kind)
        self.statements.append("UPDATE identities SET state = %s, finished_at = %s WHERE id = %d;"
                               % (literal(to_state), literal(pool_time(end_at)), identity))
        return identity

    def retest(self, identity, station, port, claim_at, end_at, to_state="done"):
        """The same identity again after it went in doubt, on the station that holds it."""
        return self.unit(station, port, claim_at, end_at, to_state, "retested", identity,
                         "in_doubt")

    def write(self):
        self.back_end.run(self.location, "BEGIN;\n" + "\n".join(self.statements) + "\nCOMMIT;\n")
        self.statements = []


UNIT = "from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free')"


def expected_figures(back_end, location, as_of_text, stale_after_seconds, shift_hours=8):
    """What the page must show at `as_of`, from SQL over the pool: per station units in the last
    ten minutes and this shift, first-pass yield (a unit is a first pass when its identity had no
    unit before it), quiet or not; per slot units and failures; free identities; identities in
    doubt, oldest first, with their age; the last 24 hours' units by hour; failures by the code of
    their kind."""
    as_of = parse_pool_time(as_of_text)
    shift = pool_time(as_of - datetime.timedelta(hours=shift_hours))
    ten_ago = pool_time(as_of - datetime.timedelta(minutes=10))
    # The last day: 24 hours by the UTC hour, the current one last.
    day_start = pool_time(as_of.replace(minute=0, second=0, microsecond=0)
                          - datetime.timedelta(hours=23))
    events = back_end.rows(
        location, "SELECT id, identity_id, at, to_state, cause_kind, station, port FROM events WHERE "
        + UNIT + " AND at <= " + literal(as_of_text) + " ORDER BY id")
    stations = {row[0]: {"units_10": 0, "units_shift": 0, "first": 0, "first_passed": 0,
                         "last": None}
                for row in back_end.rows(location, "SELECT DISTINCT station FROM events WHERE "
                                         "station IS NOT NULL")}
    slots, causes, hours = {}, {}, {}
    seen = set()
    for _, identity, at, to_state, kind, station, port in events:
        first = identity not in seen
        seen.add(identity)
        s = stations[station]
        s["last"] = max(s["last"] or at, at)
        if at >= day_start:
            hours[at[:13]] = hours.get(at[:13], 0) + 1
        if at >= ten_ago:
            s["units_10"] += 1
        if at < shift:
            continue
        s["units_shift"] += 1
        if first:
            s["first"] += 1
            s["first_passed"] += to_state == "done"
        slot = slots.setdefault((station, port), {"units": 0, "failures": 0})
        slot["units"] += 1
        if to_state != "done":
            slot["failures"] += 1
            causes[kind] = causes.get(kind, 0) + 1
    for s in stations.values():
        last = parse_pool_time(s["last"]) if s["last"] else None
        s["stale"] = last is None or (as_of - last).total_seconds() > stale_after_seconds
        s["yield"] = s["first_passed"] / s["first"] if s["first"] else None
    doubts = back_end.rows(
        location, "SELECT i.id, (SELECT max(d.at) FROM events d WHERE d.identity_id = i.id AND "
        "d.to_state = 'in_doubt') FROM identities i WHERE i.state = 'in_doubt'")
    in_doubt = sorted(((since, int(identity)) for identity, since in doubts))
    free = int(back_end.rows(location, "SELECT count(*) FROM identities WHERE state = 'free'")[0][0])
    return {
        "stations": stations,
        "slots": slots,
        "causes": causes,
        "hours": hours,
        "free": free,
        "in_doubt": [(identity, int((as_of - parse_pool_time(since)).total_seconds() // 1))
                     for since, identity in in_doubt],
    }
