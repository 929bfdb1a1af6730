#!/usr/bin/python3
"""Runs the page benchmarks of scripts/bench and writes the report.

Everything is measured in one run, side by side, and every target is a ratio
of two figures of that run: pages under lighttpd against a "hello" CGI
program, direct runs against wc -l and grep over the same files, peak memory
against the version page's, a post against the bare password check.

Generated data, instances and raw results live under BUILD/bench; only the
report (a Markdown file and a plot) is written beside the sources.
"""

import argparse
import csv
import datetime
import json
import os
import platform
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.parse
import urllib.request

# Board sizes of the direct runs and the plot. The full run uses the sizes
# the targets name; --quick is for working on the harness itself.
FULL = {"sizes": [1000, 10000, 100000, 1000000], "search_rows": 100000,
        "wrk_seconds": 5, "wrk_rounds": 3, "rounds": 3}
QUICK = {"sizes": [1000, 10000, 20000], "search_rows": 2000,
         "wrk_seconds": 2, "wrk_rounds": 1, "rounds": 1}

BOARD = 11          # the first board of every generated tree
FIRST_ID = 100      # the first message id of every generated data set
PASSWORD = "bench-Pa55word"
GEN_VERSION = "3"   # bump when gen_data's output changes


def log(*args):
    print("bench:", *args, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, args):
        self.src = os.path.abspath(args.source)
        self.build = os.path.abspath(args.build)
        self.root = os.path.join(self.build, "bench")
        self.cfg = QUICK if args.quick else FULL
        self.quick = args.quick
        self.msg_exe = os.path.join(self.build, "msg.exe")
        tools = os.path.join(self.build, "bench", "perf")
        self.gen_data = os.path.join(tools, "gen_data")
        self.hello = os.path.join(tools, "hello.cgi")
        self.hello_static = os.path.join(tools, "hello_static.cgi")
        self.verify_only = os.path.join(tools, "verify_only")
        self.results = {}
        self.query_word = None

    # ---- data ------------------------------------------------------------

    def data_dir(self, name):
        return os.path.join(self.root, "data", name)

    def generate(self, name, boards, rows, accounts=1000):
        """Generates a data set unless the same one is already there."""
        path = self.data_dir(name)
        stamp = os.path.join(path, ".stamp")
        want = "%s %d %d %d" % (GEN_VERSION, boards, rows, accounts)
        if os.path.exists(stamp):
            with open(stamp) as f:
                if f.read().split("\n")[0] == want:
                    with open(stamp) as g:
                        return g.read().split("\n")[1]
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        log("generating %s: %d board(s) of %d rows" % (name, boards, rows))
        out = subprocess.run([self.gen_data, path, str(boards), str(rows), str(BOARD),
                              str(accounts)], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.strip()
        with open(stamp, "w") as f:
            f.write(want + "\n" + out + "\n")
        return out

    def instance(self, name):
        """A working directory whose msg.conf points at the data set `name`."""
        path = os.path.join(self.root, "inst", name)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "msg.conf"), "w") as f:
            f.write("CGI_URL=/cgi/%s/msg.exe?\nCGI_URL2=/cgi/%s/msg.exe?\n"
                    "DATA_DIR=%s/\nFOLDER_IMG=/images/folder.png\n"
                    "FILE_IMG=/images/file.png\n" % (name, name, self.data_dir(name)))
        return path

    def board_file(self, name):
        return os.path.join(self.data_dir(name), "message_board%d.csv" % BOARD)

    def size_name(self, rows):
        return "board%d" % rows

    def prepare(self):
        sizes = self.cfg["sizes"]
        for rows in sizes:
            self.generate(self.size_name(rows), 1, rows)
        self.query_word = self.generate("search_small", 10, 1000)
        self.generate("search_large", 10, self.cfg["search_rows"])
        for name in [self.size_name(r) for r in sizes] + ["search_small", "search_large"]:
            self.instance(name)
        # Posting appends to its board, so it gets a data set of its own,
        # made afresh each run.
        shutil.rmtree(self.data_dir("post"), ignore_errors=True)
        self.generate("post", 1, 1000)
        self.instance("post")

    # ---- running the program ---------------------------------------------

    def cgi_env(self, query):
        env = {"PATH": "/usr/bin:/bin", "REQUEST_METHOD": "GET", "QUERY_STRING": query}
        return env

    def run_page(self, inst, query):
        """One run of the program; returns its output."""
        return subprocess.run([self.msg_exe], cwd=self.instance_path(inst),
                              env=self.cgi_env(query), stdout=subprocess.PIPE,
                              check=True).stdout.decode("latin-1")

    def instance_path(self, name):
        return os.path.join(self.root, "inst", name)

    def hyperfine(self, command, cwd, env, runs, warmup):
        """Wall times in seconds of `runs` runs of `command` (a list)."""
        out = os.path.join(self.root, "hyperfine.json")
        cmdline = " ".join("'%s'" % c.replace("'", "'\\''") for c in command)
        # Output goes to a pipe that hyperfine drains, as under a server: a
        # program may notice /dev/null and skip work (grep stops at its
        # first match then).
        subprocess.run(["hyperfine", "-N", "--style", "none", "--output", "pipe",
                        "--warmup", str(warmup),
                        "--runs", str(runs), "--export-json", out, cmdline],
                       cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out) as f:
            return json.load(f)["results"][0]["times"]

    def timed_set(self, commands, runs, warmup=2):
        """Times several commands in interleaved rounds, so that a noisy
        moment of the machine hits them all alike. `commands` maps a key to
        (command, cwd, env). Returns key -> median seconds."""
        times = {k: [] for k in commands}
        for _ in range(self.cfg["rounds"]):
            for key, (command, cwd, env) in commands.items():
                times[key] += self.hyperfine(command, cwd, env, runs, warmup)
        return {k: statistics.median(v) for k, v in times.items()}

    def peak_rss(self, command, cwd, env, runs=5):
        """Median peak resident set size in KiB, from /usr/bin/time."""
        values = []
        for _ in range(runs):
            r = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True, check=True)
            values.append(int(r.stderr.strip().split("\n")[-1]))
        return statistics.median(values)

    # ---- the server benchmark --------------------------------------------

    def server_pages(self):
        mid = FIRST_ID + 500
        path = urllib.parse.quote_plus("/root/boards/Board %d" % BOARD)
        return [
            ("hello", "/cgi/hello.cgi", "hello"),
            ("hello_static", "/cgi/hello_static.cgi", "hello"),
            ("version", "/cgi/search_small/msg.exe?function_code=0", "VERSION:"),
            ("tree", "/cgi/search_small/msg.exe?function_code=1&path=%2Froot%2Fboards%2F",
             "/Board %d</A>" % BOARD),
            ("board", "/cgi/search_small/msg.exe?function_code=2&id=%d&path=%s" % (BOARD, path),
             "</TABLE>"),
            ("message", "/cgi/search_small/msg.exe?function_code=3&id=%d&msg_id=%d" % (BOARD, mid),
             "FOUND MESSAGE ID#"),
            ("search", "/cgi/search_small/msg.exe?function_code=7&qs=%s" % self.query_word,
             "result list size"),
        ]

    def start_server(self):
        www = os.path.join(self.root, "www")
        shutil.rmtree(www, ignore_errors=True)
        cgi_dir = os.path.join(www, "cgi", "search_small")
        os.makedirs(cgi_dir)
        shutil.copy(self.hello, os.path.join(www, "cgi", "hello.cgi"))
        shutil.copy(self.hello_static, os.path.join(www, "cgi", "hello_static.cgi"))
        shutil.copy(self.msg_exe, os.path.join(cgi_dir, "msg.exe"))
        shutil.copy(os.path.join(self.instance_path("search_small"), "msg.conf"), cgi_dir)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        logs = os.path.join(self.root, "log")
        os.makedirs(logs, exist_ok=True)
        conf = os.path.join(self.root, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write('server.document-root = "%s"\n' % www)
            f.write('server.bind = "127.0.0.1"\nserver.port = %d\n' % port)
            f.write('server.modules = ("mod_cgi")\n')
            f.write('server.errorlog = "%s/lighttpd.log"\n' % logs)
            # lighttpd runs a CGI program in the program's own directory,
            # where its msg.conf is.
            f.write('cgi.assign = (".exe" => "", ".cgi" => "")\n')
        proc = subprocess.Popen(["lighttpd", "-D", "-f", conf])
        base = "http://127.0.0.1:%d" % port
        for _ in range(100):
            try:
                urllib.request.urlopen(base + "/cgi/hello.cgi", timeout=2).read()
                return proc, base
            except OSError:
                time.sleep(0.1)
        proc.kill()
        raise RuntimeError("lighttpd did not start; see %s" % logs)

    def wrk(self, url, seconds):
        r = subprocess.run(["wrk", "-t1", "-c4", "-d%ds" % seconds, url],
                           stdout=subprocess.PIPE, text=True, check=True).stdout
        rps, errors = None, 0
        for line in r.split("\n"):
            line = line.strip()
            if line.startswith("Requests/sec:"):
                rps = float(line.split()[1])
            elif line.startswith("Non-2xx") or line.startswith("Socket errors"):
                errors += sum(int(x) for x in line.replace(",", " ").split() if x.isdigit())
        if errors:
            raise RuntimeError("wrk saw failed requests for %s:\n%s" % (url, r))
        return rps

    def bench_server(self):
        proc, base = self.start_server()
        try:
            pages = self.server_pages()
            for key, url, expect in pages:
                body = urllib.request.urlopen(base + url, timeout=30).read().decode("latin-1")
                if expect not in body:
                    raise RuntimeError("%s: the page lacks %r:\n%s" % (url, expect, body[:2000]))
            rps = {k: [] for k, _, _ in pages}
            for i in range(self.cfg["wrk_rounds"]):
                for key, url, _ in pages:
                    rps[key].append(self.wrk(base + url, self.cfg["wrk_seconds"]))
                log("wrk round %d: %s" % (i + 1, ", ".join(
                    "%s %.0f" % (k, v[-1]) for k, v in rps.items())))
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait()
        self.results["server"] = {k: statistics.median(v) for k, v in rps.items()}

    # ---- direct runs -----------------------------------------------------

    def board_queries(self, rows):
        path = urllib.parse.quote_plus("/root/boards/Board %d" % BOARD)
        middle = rows - 10 * (rows // 20)   # the skip of the page in the middle
        return {
            "board": "function_code=2&id=%d&path=%s" % (BOARD, path),
            "board_middle": "function_code=2&id=%d&path=%s&skip=%d" % (BOARD, path, middle),
            "message": "function_code=3&id=%d&msg_id=%d" % (BOARD, FIRST_ID + rows // 2),
        }

    def check_pages(self):
        """Every page the direct runs time must be the real page, not an
        error page or an empty body."""
        for rows in self.cfg["sizes"]:
            inst = self.size_name(rows)
            q = self.board_queries(rows)
            body = self.run_page(inst, q["board"])
            if "</TABLE>" not in body or "Page : " not in body:
                raise RuntimeError("board page on %d rows:\n%s" % (rows, body[:2000]))
            body = self.run_page(inst, q["message"])
            if "FOUND MESSAGE ID#:</B> %d<BR>" % (FIRST_ID + rows // 2) not in body:
                raise RuntimeError("message page on %d rows:\n%s" % (rows, body[:2000]))

    def bench_direct(self):
        self.check_pages()
        rows_results = {}
        for rows in self.cfg["sizes"]:
            inst = self.size_name(rows)
            cwd = self.instance_path(inst)
            commands = {k: ([self.msg_exe], cwd, self.cgi_env(q))
                        for k, q in self.board_queries(rows).items()}
            commands["wc"] = (["wc", "-l", self.board_file(inst)], cwd, self.cgi_env(""))
            runs = 10 if rows <= 100000 else 5
            log("direct runs on %d rows" % rows)
            rows_results[rows] = self.timed_set(commands, runs)
            rows_results[rows]["bytes"] = os.path.getsize(self.board_file(inst))
        self.results["direct"] = rows_results

        search = {}
        for name, rows in (("search_small", 1000), ("search_large", self.cfg["search_rows"])):
            cwd = self.instance_path(name)
            files = [os.path.join(self.data_dir(name), "message_board%d.csv" % (BOARD + i))
                     for i in range(10)]
            query = "function_code=7&qs=" + self.query_word
            body = self.run_page(name, query)
            if "result list size" not in body:
                raise RuntimeError("search on %s:\n%s" % (name, body[:2000]))
            found = body.split("result list size: <I>")[1].split("<")[0]
            log("search over 10 boards of %d rows" % rows)
            t = self.timed_set({
                "search": ([self.msg_exe], cwd, self.cgi_env(query)),
                "grep": (["grep", "-c", "-i", "-w", self.query_word] + files, cwd,
                         self.cgi_env("")),
            }, 10 if rows <= 100000 else 5)
            t["results"] = int(found)
            grep = subprocess.run(["grep", "-c", "-i", "-w", self.query_word] + files,
                                  stdout=subprocess.PIPE, text=True).stdout
            t["grep_lines"] = sum(int(l.rsplit(":", 1)[1]) for l in grep.split())
            t["messages"] = 10 * rows
            t["bytes"] = sum(os.path.getsize(f) for f in files)
            search[rows] = t
        self.results["search"] = search

        largest = max(self.cfg["sizes"])
        inst = self.size_name(largest)
        cwd = self.instance_path(inst)
        self.results["rss"] = {
            "version": self.peak_rss([self.msg_exe], cwd, self.cgi_env("function_code=0")),
            "board": self.peak_rss([self.msg_exe], cwd,
                                   self.cgi_env(self.board_queries(largest)["board"])),
            "message": self.peak_rss([self.msg_exe], cwd,
                                     self.cgi_env(self.board_queries(largest)["message"])),
            "rows": largest,
        }

    # ---- posting -----------------------------------------------------------

    def bench_post(self):
        cwd = self.instance_path("post")
        signup = urllib.parse.urlencode({
            "function_code": "9", "name": "Bench Poster", "username": "bench",
            "password": PASSWORD, "password2": PASSWORD, "email": "bench@example.org"})
        body = self.run_page("post", signup)
        if "Thank you for creating your account" not in body:
            raise RuntimeError("sign-up failed:\n" + body[:2000])
        with open(os.path.join(self.data_dir("post"), "passwords.csv"), newline="") as f:
            rows = [r for r in csv.DictReader(f) if r["username"] == "bench"]
        stored = rows[0]["password"]
        post = urllib.parse.urlencode({
            "function_code": "4", "title": "Benchmark post", "username": "bench",
            "password": PASSWORD, "message": "A post of the benchmark.\r\nSecond line.",
            "path": "/root/boards/Board %d" % BOARD, "id": str(BOARD)})
        before = self.count_lines(self.board_file("post"))
        body = self.run_page("post", post)
        if "Thank you, for your post." not in body:
            raise RuntimeError("post failed:\n" + body[:2000])
        check = subprocess.run([self.verify_only, PASSWORD, stored])
        if check.returncode != 0:
            raise RuntimeError("verify_only does not accept the stored hash")
        log("post against the bare password check")
        t = self.timed_set({
            "post": ([self.msg_exe], cwd, self.cgi_env(post)),
            "verify": ([self.verify_only, PASSWORD, stored], cwd, self.cgi_env("")),
        }, 10, warmup=1)
        after = self.count_lines(self.board_file("post"))
        posts = after - before
        expected = 1 + self.cfg["rounds"] * (10 + 1)
        if posts != expected:
            raise RuntimeError("%d posts stored, %d expected" % (posts, expected))
        t["scheme"] = stored.split("$")[1] + " " + stored.split("$")[2]
        self.results["post"] = t

    @staticmethod
    def count_lines(path):
        with open(path, "rb") as f:
            return f.read().count(b"\n")


# ---- the report ------------------------------------------------------------

def ms(seconds):
    return "%.1f" % (seconds * 1000) if seconds >= 0.01 else "%.2f" % (seconds * 1000)


def verdict(value, limit, at_least):
    ok = value >= limit if at_least else value <= limit
    return "met" if ok else "**not met**"


def write_report(bench, out_md, out_png, notes):
    r = bench.results
    sizes = bench.cfg["sizes"]
    largest = max(sizes)
    direct = r["direct"]
    server = r["server"]
    hello = server["hello"]
    search_rows = bench.cfg["search_rows"]
    search = r["search"][search_rows]
    post = r["post"]
    rss = r["rss"]

    targets = []
    for key, label in (("version", "Version page"), ("tree", "Tree page"),
                       ("board", "Board page, 1,000 rows"),
                       ("message", "Message page, 1,000 rows")):
        v = server[key] / hello
        targets.append((label + " / hello CGI (requests/s)", v, "≥ 0.8", verdict(v, 0.8, True)))
    v = server["search"] / hello
    targets.append(("Search, 10 × 1,000 rows / hello CGI (requests/s)", v, "≥ 0.5",
                    verdict(v, 0.5, True)))
    d = direct[largest]
    v = d["board"] / d["wc"]
    targets.append(("Board page, %s rows / `wc -l` (time)" % format(largest, ","), v, "≤ 5",
                    verdict(v, 5, False)))
    v = d["message"] / d["wc"]
    targets.append(("Message page, %s rows / `wc -l` (time)" % format(largest, ","), v, "≤ 3",
                    verdict(v, 3, False)))
    v = search["search"] / search["grep"]
    targets.append(("Search, %s messages / `grep -c -i -w` (time)" %
                    format(10 * search_rows, ","), v, "≤ 3", verdict(v, 3, False)))
    v = rss["board"] / rss["version"]
    targets.append(("Board page, %s rows / version page (peak RSS)" % format(largest, ","),
                    v, "≤ 1.5", verdict(v, 1.5, False)))
    v = post["post"] / post["verify"]
    targets.append(("Accepted post / password check alone (time)", v, "≤ 1.15",
                    verdict(v, 1.15, False)))

    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass

    L = []
    L.append("# Performance")
    L.append("")
    L.append("Written by `scripts/bench` on %s on a machine with %d cores (%s, Linux %s). "
             "Every figure below comes from that one run; each target is a ratio of two "
             "figures measured side by side, so that the load of a shared machine cancels "
             "out as far as it can." % (r.get("meta", {}).get("date", datetime.date.today().isoformat()), os.cpu_count(),
                                        cpu, platform.release()))
    L.append("")
    meta = r.get("meta", {})
    if "load_before" in meta:
        L.append("The one-minute load average was %.1f when the run began and %.1f when it "
                 "ended (other work on the machine slows the measured programs and their "
                 "yardsticks alike, but not evenly)." % (meta["load_before"],
                                                         meta["load_after"]))
        L.append("")
    L.append("Times are medians of %d interleaved rounds of hyperfine runs; requests per "
             "second are medians of %d rounds of %d seconds of wrk (one thread, four "
             "connections) against lighttpd on loopback. The program is the release build "
             "(`-O3`)." % (bench.cfg["rounds"], bench.cfg["wrk_rounds"],
                           bench.cfg["wrk_seconds"]))
    L.append("")
    L.append("## Targets")
    L.append("")
    L.append("| Target | Measured | Limit | |")
    L.append("|---|---:|---|---|")
    for label, v, limit, ok in targets:
        L.append("| %s | %.2f | %s | %s |" % (label, v, limit, ok))
    L.append("")
    L.append("## Under lighttpd")
    L.append("")
    L.append("Data: a tree of 10 boards of 1,000 rows. The board page is the first page of "
             "one board, the message page a message in the middle of it, the search one "
             "word (`%s`) over all ten boards." % bench.query_word)
    L.append("")
    L.append("The program is linked statically (`MSG_STATIC`, on by default): most of a "
             "dynamically linked C++ program's start-up is the dynamic loader's. The hello "
             "program that the targets divide by is built the ordinary way; the statically "
             "linked hello is shown beside it for comparison.")
    L.append("")
    L.append("| Page | Requests/s | Ratio to hello |")
    L.append("|---|---:|---:|")
    for key, label in (("hello", "hello CGI (C, default dynamic link)"),
                       ("hello_static", "hello CGI (C, static, for comparison)"),
                       ("version", "version page"),
                       ("tree", "tree page"), ("board", "board page"),
                       ("message", "message page"), ("search", "search")):
        L.append("| %s | %.0f | %.2f |" % (label, server[key], server[key] / hello))
    L.append("")
    L.append("## Direct runs against `wc -l`")
    L.append("")
    L.append("One board file of the given rows (about %d bytes a row: titles, authors, "
             "multi-line texts, half of the rows replies). The middle page is the page "
             "whose `skip` lies halfway down the board; the message is the one in the "
             "middle of the file." % (direct[largest]["bytes"] // largest))
    L.append("")
    L.append("| Rows | File MB | `wc -l` ms | Board page ms | ratio | Middle page ms | ratio "
             "| Message page ms | ratio |")
    L.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for rows in sizes:
        d = direct[rows]
        L.append("| %s | %.1f | %s | %s | %.2f | %s | %.2f | %s | %.2f |" % (
            format(rows, ","), d["bytes"] / 1e6, ms(d["wc"]), ms(d["board"]),
            d["board"] / d["wc"], ms(d["board_middle"]), d["board_middle"] / d["wc"],
            ms(d["message"]), d["message"] / d["wc"]))
    L.append("")
    L.append("## Search against `grep -c -i -w`")
    L.append("")
    L.append("| Messages | Data MB | results | `grep` ms | search ms | ratio |")
    L.append("|---:|---:|---:|---:|---:|---:|")
    for rows in sorted(r["search"]):
        s = r["search"][rows]
        L.append("| %s | %.1f | %d | %s | %s | %.2f |" % (
            format(s["messages"], ","), s["bytes"] / 1e6, s["results"], ms(s["grep"]),
            ms(s["search"]), s["search"] / s["grep"]))
    L.append("")
    L.append("## Memory")
    L.append("")
    L.append("Peak resident set size from `/usr/bin/time`, median of five runs.")
    L.append("")
    L.append("| Page | Peak RSS KiB |")
    L.append("|---|---:|")
    L.append("| version page | %d |" % rss["version"])
    L.append("| board page, %s rows | %d |" % (format(rss["rows"], ","), rss["board"]))
    L.append("| message page, %s rows | %d |" % (format(rss["rows"], ","), rss["message"]))
    L.append("")
    L.append("## Posting")
    L.append("")
    L.append("One accepted post (id draw, account check, append, thank-you page) against a "
             "small C program that only verifies the same password against the same stored "
             "hash (`crypt_rn`, %s); both timed as whole processes." % post["scheme"])
    L.append("")
    L.append("| | ms |")
    L.append("|---|---:|")
    L.append("| password check alone | %s |" % ms(post["verify"]))
    L.append("| accepted post | %s |" % ms(post["post"]))
    L.append("")
    L.append("## Page time against board size")
    L.append("")
    L.append("![page time against board size](%s)" % os.path.basename(out_png))
    L.append("")
    if notes:
        L.append(notes.rstrip("\n"))
        L.append("")
    with open(out_md, "w") as f:
        f.write("\n".join(L))
    write_plot(bench, out_png)


def write_plot(bench, out_png):
    direct = bench.results["direct"]
    dat = os.path.join(bench.root, "plot.dat")
    with open(dat, "w") as f:
        for rows in bench.cfg["sizes"]:
            d = direct[rows]
            f.write("%d %g %g %g %g\n" % (rows, d["wc"] * 1000, d["board"] * 1000,
                                         d["board_middle"] * 1000, d["message"] * 1000))
    script = """
set terminal pngcairo size 900,560 font "sans,11"
set output '%s'
set logscale xy
set xrange [500:2000000]
set format x "%%.0s%%c"
set xlabel 'rows in the board file'
set ylabel 'wall time per run (ms)'
set key top left
set grid
set title 'Page time against board size (%d cores, %s)'
plot '%s' using 1:3 with linespoints lw 2 title 'board page', \\
     '' using 1:4 with linespoints lw 2 title 'board page, middle page', \\
     '' using 1:5 with linespoints lw 2 title 'message page', \\
     '' using 1:2 with linespoints lw 2 dt 2 title 'wc -l of the file'
""" % (out_png, os.cpu_count(), datetime.date.today().isoformat(), dat)
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--out", required=True, help="the Markdown report to write")
    p.add_argument("--quick", action="store_true", help="small sizes, for the harness itself")
    p.add_argument("--only", default="", help="comma list: server,direct,post (default all)")
    args = p.parse_args()
    bench = Bench(args)
    bench.load_before = os.getloadavg()[0]
    bench.prepare()
    parts = set(args.only.split(",")) if args.only else {"server", "direct", "post"}
    raw = os.path.join(bench.root, "results.json")
    if args.only and os.path.exists(raw):
        with open(raw) as f:
            bench.results = {k: v for k, v in json.load(f).items()}
            for k in ("direct", "search"):
                if k in bench.results:
                    bench.results[k] = {int(n): v for n, v in bench.results[k].items()}
    if "server" in parts:
        bench.bench_server()
    if "direct" in parts:
        bench.bench_direct()
    if "post" in parts:
        bench.bench_post()
    if parts >= {"server", "direct", "post"}:
        bench.results["meta"] = {"load_before": bench.load_before,
                                 "load_after": os.getloadavg()[0],
                                 "date": datetime.date.today().isoformat()}
    with open(raw, "w") as f:
        json.dump(bench.results, f, indent=1)
    notes_file = os.path.join(bench.src, "bench", "perf", "notes.md")
    notes = open(notes_file).read() if os.path.exists(notes_file) else ""
    out_md = os.path.abspath(args.out)
    out_png = os.path.splitext(out_md)[0] + ".png"
    if all(k in bench.results for k in ("server", "direct", "search", "rss", "post")):
        write_report(bench, out_md, out_png, notes)
        log("wrote %s and %s" % (out_md, out_png))
    else:
        log("partial run; raw figures in %s" % raw)


if __name__ == "__main__":
    main()
