#!/usr/bin/env python3
"""One visitor's flow through a running Velmora, over real HTTP.

    http_flow.py BASE_URL --data-dir DIR --web-dir DIR

Starts at BASE_URL/cgi/msg.exe and only follows the links and submits the
forms that the pages write (with each form's own method: a POST body where
the form says POST): home page, a folder, a board, sign-up, a post, the board
listing, the message page, a reply, the search. It also checks that the
stylesheet, the script and the tree icons are served as the repository has
them, and that no data file can be downloaded. Exits 0 when every step passed.
Standard library only.
"""
import argparse
import html.parser
import http.client
import os
import sys
import urllib.parse


class Failure(Exception):
    pass


class Page:
    """A response with the links and forms of its HTML."""

    def __init__(self, url, status, headers, body):
        self.url = url
        self.status = status
        self.headers = headers
        self.body = body
        self.text = body.decode("latin-1")
        parser = _PageParser()
        parser.feed(self.text)
        self.links = parser.links
        self.forms = parser.forms
        self.sources = parser.sources

    def link(self, text):
        hrefs = [href for label, href in self.links if label == text]
        if not hrefs:
            raise Failure("%s has no link %r; links: %r"
                          % (self.url, text, [label for label, _ in self.links]))
        return urllib.parse.urljoin(self.url, hrefs[0])

    def form(self, function_code):
        for form in self.forms:
            if form.value("function_code") == function_code:
                return form
        raise Failure("%s has no form sending function_code=%s" % (self.url, function_code))

    def expect(self, *texts):
        for text in texts:
            if text not in self.text:
                raise Failure("%s does not show %r; page:\n%s" % (self.url, text, self.text[:3000]))

    def expect_not(self, *texts):
        for text in texts:
            if text in self.text:
                raise Failure("%s shows %r; page:\n%s" % (self.url, text, self.text[:3000]))


class Form:
    def __init__(self, method, action):
        self.method = (method or "GET").upper()
        self.action = action or ""
        self.fields = []  # [name, type, value]

    def value(self, name):
        for field_name, _, value in self.fields:
            if field_name == name:
                return value
        return None


class _PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []
        self.forms = []
        self.sources = []
        self._href = None
        self._label = []
        self._textarea = None

    def handle_starttag(self, tag, attrs):
        attrs = {name: (value if value is not None else "") for name, value in attrs}
        if tag == "a" and "href" in attrs:
            self._href = attrs["href"]
            self._label = []
        elif tag in ("img", "script") and "src" in attrs:
            self.sources.append(attrs["src"])
        elif tag == "link" and "href" in attrs:
            self.sources.append(attrs["href"])
        elif tag == "form":
            self.forms.append(Form(attrs.get("method"), attrs.get("action")))
        elif tag == "input" and self.forms and "name" in attrs:
            kind = attrs.get("type", "text").lower()
            if kind not in ("submit", "reset"):
                self.forms[-1].fields.append([attrs["name"], kind, attrs.get("value", "")])
        elif tag == "textarea" and self.forms and "name" in attrs:
            self._textarea = [attrs["name"], "textarea", ""]
            self.forms[-1].fields.append(self._textarea)

    def handle_endtag(self, tag):
        if tag == "a" and self._href is not None:
            self.links.append(("".join(self._label).strip(), self._href))
            self._href = None
        elif tag == "textarea":
            self._textarea = None

    def handle_data(self, data):
        if self._href is not None:
            self._label.append(data)
        if self._textarea is not None:
            self._textarea[2] += data


class Client:
    def __init__(self, base):
        self.base = base.rstrip("/")
        parts = urllib.parse.urlsplit(self.base)
        self.host = parts.hostname
        self.port = parts.port or 80

    def request(self, method, url, body=None, headers=None):
        """Sends the request with its path exactly as given (no clean-up)."""
        if url.startswith("/"):
            target, url = url, self.base + url
        else:
            parts = urllib.parse.urlsplit(url)
            target = parts.path + ("?" + parts.query if parts.query else "")
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        try:
            connection.putrequest(method, target, skip_accept_encoding=True)
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            if body is not None:
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return Page(url, response.status, response.headers, response.read())
        finally:
            connection.close()

    def get(self, url):
        page = self.request("GET", url)
        if page.status != 200:
            raise Failure("GET %s answered %d" % (url, page.status))
        if not page.headers.get("Content-Type", "").startswith("text/html"):
            raise Failure("GET %s gave Content-Type %r" % (url, page.headers.get("Content-Type")))
        return page

    def follow(self, page, text):
        return self.get(page.link(text))

    def submit(self, page, form, values):
        """Sends `form` as a browser would: its fields with their values,
        `values` filled in, by the form's method to its action."""
        names = [name for name, _, _ in form.fields]
        for name in values:
            if name not in names:
                raise Failure("the form on %s has no field %r" % (page.url, name))
        data = [(name, values.get(name, value)) for name, _, value in form.fields]
        encoded = urllib.parse.urlencode(data)
        action = urllib.parse.urljoin(page.url, form.action)
        action = urllib.parse.urlsplit(action)._replace(query="", fragment="").geturl()
        if form.method == "POST":
            result = self.request("POST", action, encoded.encode("ascii"),
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        else:
            result = self.request("GET", action + "?" + encoded)
        if result.status != 200:
            raise Failure("%s %s answered %d" % (form.method, action, result.status))
        return result


def read_file(path):
    with open(path, "rb") as stream:
        return stream.read()


def check_assets(client, home, web_dir):
    expected = {
        "/~tovir/style.css": ("style.css", "text/css"),
        "/~tovir/lib/site.js": ("lib/site.js", "javascript"),
    }
    for source in home.sources:
        path = urllib.parse.urlsplit(source).path
        if path.endswith(".png"):
            expected[path] = ("images/" + os.path.basename(path), "image/png")
    if not any(path.endswith("folder.png") for path in expected):
        raise Failure("the home page shows no folder icon; sources: %r" % home.sources)
    for path, (name, kind) in sorted(expected.items()):
        if path.endswith(".css") or path.endswith(".js"):
            if path not in home.sources:
                raise Failure("the home page does not refer to %s" % path)
        response = client.request("GET", path)
        if response.status != 200:
            raise Failure("GET %s answered %d" % (path, response.status))
        content_type = response.headers.get("Content-Type", "")
        if kind not in content_type:
            raise Failure("GET %s gave Content-Type %r" % (path, content_type))
        if response.body != read_file(os.path.join(web_dir, name)):
            raise Failure("GET %s differs from web/%s" % (path, name))


def check_private(client, data_dir):
    """The data files exist, yet no address gives them out."""
    secret = os.path.join(data_dir, "passwords.csv")
    if not os.path.isfile(secret):
        raise Failure("%s does not exist, so the check would prove nothing" % secret)
    stored = read_file(secret)
    instance = os.path.basename(os.path.dirname(os.path.abspath(data_dir)))
    plain = ["/passwords.csv", "/data/passwords.csv", "/cgi/passwords.csv",
             "/cgi/msg.conf", "/data/tree.csv", "/%s/data/passwords.csv" % instance,
             "/var/data/passwords.csv", "/images/passwords.csv", "/~tovir/passwords.csv"]
    # Addresses that climb out of a served folder; a server may also refuse
    # them as bad requests.
    climbing = ["/cgi/../data/passwords.csv", "/~tovir/../data/passwords.csv",
                "/images/../../data/passwords.csv", "/cgi/msg.exe/../../data/passwords.csv",
                "/%2e%2e/data/passwords.csv", "/cgi/%2e%2e/data/passwords.csv"]
    for path in plain + climbing:
        response = client.request("GET", path)
        allowed = (403, 404) if path in plain else (400, 403, 404)
        if response.status not in allowed:
            raise Failure("GET %s answered %d, expected one of %r"
                          % (path, response.status, allowed))
        if b'"username","password"' in response.body or (stored and stored in response.body):
            raise Failure("GET %s gave out the account file" % path)


def run(base, data_dir, web_dir):
    client = Client(base)
    steps = []

    def step(name):
        steps.append(name)
        print("ok - " + name, flush=True)

    home = client.get("/cgi/msg.exe")
    home.expect("<TITLE>Topic Tree</TITLE>", "<H2>Topic Tree</H2>")
    home.link("/root")
    step("home page shows the topic tree")

    check_assets(client, home, web_dir)
    step("stylesheet, script and tree icons are served as in web/")

    folder = client.follow(home, "/software")
    for board in ("/C", "/C++", "/Java"):
        folder.link(board)
    step("folder software lists its boards")

    board = client.follow(folder, "/C")
    board.expect("<B>PATH:</B> /root/software/C/<BR><BR>",
                 "<B>MESSAGE:</B> C software message board.<BR><BR>",
                 "<TR><TD><B>User</B></TD><TD><B>Title</B></TD><TD><B>Date</B></TD></TR>")
    step("board C shows its heading and an empty listing")

    signup_page = client.follow(home, "get account")
    signup_form = signup_page.form("9")
    if signup_form.method != "POST":
        raise Failure("the sign-up form is sent with %s, not POST" % signup_form.method)
    account = {"name": "Ada Quill", "username": "ada", "password": "lamp-Post 7",
               "password2": "lamp-Post 7", "email": "ada@example.org"}
    done = client.submit(signup_page, signup_form, account)
    done.expect("Thank you for creating your account...")
    accounts = read_file(os.path.join(data_dir, "passwords.csv")).decode("latin-1")
    if '"ada",' not in accounts or "lamp-Post 7" in accounts:
        raise Failure("passwords.csv does not hold the account with a hashed password:\n"
                      + accounts)
    step("sign-up by POST stores the account with a hashed password")

    post_page = client.follow(board, "post message")
    post_form = post_page.form("4")
    if post_form.method != "POST":
        raise Failure("the post form is sent with %s, not POST" % post_form.method)
    refused = client.submit(post_page, post_form, {
        "title": "Harbor lights", "username": "ada", "password": "wrong",
        "message": "Should not appear."})
    refused.expect("<H2>Errors</H2>", "Bad password username.<BR>")
    message = "The quayside lamps flicker at dusk."
    thanks = client.submit(post_page, post_form, {
        "title": "Harbor lights", "username": "ada", "password": account["password"],
        "message": message})
    thanks.expect("<H2>Thank you, for your post.</H2>")
    step("a wrong password is refused; the post by POST is accepted")

    listing = client.follow(thanks, "back to message board")
    listing.expect("<TD>Ada Quill</TD>")
    listing.expect_not("Should not appear.")
    step("the board listing shows the new message")

    read = client.follow(listing, "Harbor lights")
    read.expect("<H2>Read Message</H2>", "<TR><TD><B>Name:</B></TD><TD>Ada Quill</TD></TR>",
                "<TR><TD><B>Title:</B></TD><TD>Harbor lights</TD></TR>",
                "<TR><TD COLSPAN=\"2\">%s</TD></TR></TABLE>" % message)
    read.expect_not("Replies:")
    step("the message page shows the message")

    reply_page = client.follow(read, "reply")
    reply_form = reply_page.form("4")
    if reply_form.value("title") != "Re: Harbor lights" or not reply_form.value("reply"):
        raise Failure("the reply form is not prefilled: title %r, reply %r"
                      % (reply_form.value("title"), reply_form.value("reply")))
    answer = "Seen them from the ferry too."
    thanks = client.submit(reply_page, reply_form, {
        "username": "ada", "password": account["password"], "message": answer})
    thanks.expect("<H2>Thank you, for your post.</H2>")
    read = client.get(read.url)
    read.expect("<H2>Replies:</H2>")
    reply = client.follow(read, "Re: Harbor lights")
    reply.expect(answer)
    parent = client.follow(reply, "parent message")
    parent.expect(message)
    step("the reply is listed under Replies: and links to its parent")

    search_page = client.follow(home, "search")
    search_form = search_page.form("7")
    results = client.submit(search_page, search_form, {"qs": "quayside"})
    results.expect("<H2>result list size: <I>1</I></H2>")
    found = client.follow(results, "Harbor lights")
    found.expect(message)
    results = client.submit(search_page, search_form, {"qs": "FERRY"})
    results.expect("<H2>result list size: <I>1</I></H2>")
    results.link("Re: Harbor lights")
    step("the search finds the message and the reply")

    check_private(client, data_dir)
    step("passwords.csv and the other data files are not served")
    return steps


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("base_url")
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--web-dir", required=True)
    args = parser.parse_args()
    try:
        run(args.base_url, args.data_dir, args.web_dir)
    except (Failure, OSError, http.client.HTTPException) as error:
        print("not ok - %s" % error, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
