#!/usr/bin/python3
"""A visitor's flow through a running Velmora in headless Chromium.

    browser_flow.py BASE_URL --screenshots DIR

Drives Debian's chromium through chromium-driver with python3-selenium. The
visitor clicks through the board as a person would: opens a folder and a
board, signs up, posts a message, reads it, replies, and searches, filling
the forms and pressing their buttons, and checks what each page shows. On
every page it checks that the stylesheet and the script loaded and took
effect, and saves a screenshot; at the end it looks at the main pages at a
phone's width and checks that none is wider than the screen.
"""
import argparse
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 30  # seconds any one page may take to appear


class Failure(Exception):
    pass


class Visitor:
    def __init__(self, driver, shots):
        self.driver = driver
        self.shots = shots
        self.count = 0

    # --- looking at the page -------------------------------------------------

    def text(self):
        return self.driver.find_element(By.TAG_NAME, "body").text

    def expect(self, *texts):
        shown = self.text()
        for text in texts:
            if text not in shown:
                raise Failure("%s (%s) does not show %r; it shows:\n%s"
                              % (self.driver.title, self.driver.current_url, text, shown))

    def expect_title(self, title):
        if self.driver.title != title:
            raise Failure("expected the page %r, got %r at %s"
                          % (title, self.driver.title, self.driver.current_url))

    def link(self, label):
        links = self.driver.find_elements(
            By.XPATH, "//a[normalize-space(.)=%s]" % xpath_literal(label))
        if not links:
            raise Failure("%s has no link %r" % (self.driver.current_url, label))
        return links[0]

    def field(self, name):
        return self.driver.find_element(By.NAME, name)

    def button(self, value):
        return self.driver.find_element(
            By.XPATH, "//input[@type='submit' or @type='SUBMIT'][@value=%s]" % xpath_literal(value))

    def check_assets(self):
        """The stylesheet and the script came from the server and took effect."""
        loaded = self.driver.execute_script(
            "return performance.getEntriesByType('resource')"
            ".map(function (e) { return [new URL(e.name).pathname, e.responseStatus]; });")
        statuses = {path: status for path, status in loaded}
        for path in ("/~tovir/style.css", "/~tovir/lib/site.js"):
            if statuses.get(path) != 200:
                raise Failure("%s: %s was not loaded (resources: %r)"
                              % (self.driver.current_url, path, loaded))
        styled = self.driver.execute_script(
            "return getComputedStyle(document.body).maxWidth;")
        if styled == "none":
            raise Failure("%s: the stylesheet's rules are not applied" % self.driver.current_url)
        viewport = self.driver.execute_script(
            "var m = document.querySelector('meta[name=viewport]'); return m && m.content;")
        if not viewport or "width=device-width" not in viewport:
            raise Failure("%s: the script did not run (no viewport setting)"
                          % self.driver.current_url)
        broken = self.driver.execute_script(
            "return Array.prototype.filter.call(document.images,"
            " function (i) { return !i.complete || i.naturalWidth === 0; })"
            ".map(function (i) { return i.src; });")
        if broken:
            raise Failure("%s: images not shown: %r" % (self.driver.current_url, broken))

    def screenshot(self, name):
        self.count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.count, name))
        self.driver.save_screenshot(path)

    def arrive(self, title, name):
        """The page that a click or a visit led to: title, assets, screenshot."""
        self.expect_title(title)
        self.check_assets()
        self.screenshot(name)

    # --- acting ----------------------------------------------------------------

    def click(self, element):
        """Clicks and waits until the next page has replaced this one."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        element.click()
        WebDriverWait(self.driver, WAIT).until(expected_conditions.staleness_of(old))
        WebDriverWait(self.driver, WAIT).until(
            lambda d: d.execute_script("return document.readyState") == "complete")

    def visit(self, url):
        self.driver.get(url)
        WebDriverWait(self.driver, WAIT).until(
            lambda d: d.execute_script("return document.readyState") == "complete")

    def type(self, name, text):
        element = self.field(name)
        element.clear()
        element.send_keys(text)


def xpath_literal(text):
    if "'" not in text:
        return "'%s'" % text
    return "concat('%s')" % "', \"'\", '".join(text.split("'"))


def flow(visitor, base):
    step = lambda name: print("ok - " + name, flush=True)
    home_url = base + "/cgi/msg.exe"

    visitor.visit(home_url)
    visitor.arrive("Topic Tree", "home")
    visitor.expect("Topic Tree", "/root", "/software", "/my-life", "search", "get account")
    step("home page shows the topic tree, styled and scripted")

    visitor.click(visitor.link("/software"))
    visitor.arrive("Topic Tree", "folder-software")
    visitor.expect("/C", "/C++", "/Java")
    visitor.click(visitor.link("/C"))
    visitor.arrive("/root/software/C/", "board-c")
    visitor.expect("PATH: /root/software/C/", "MESSAGE: C software message board.",
                   "User", "Title", "Date")
    step("a folder opens and a board shows its heading")

    visitor.click(visitor.link("back to tree"))
    visitor.arrive("Topic Tree", "home-again")
    visitor.click(visitor.link("get account"))
    visitor.arrive("Message Board - Signup", "signup-form")
    visitor.type("name", "Bram Velt")
    visitor.type("username", "bram")
    visitor.type("password", "north-Wind 3")
    visitor.type("password2", "north-Wind")
    hint = visitor.driver.find_element(By.ID, "velmora-password-hint")
    if not hint.is_displayed() or "differ" not in hint.text:
        raise Failure("the sign-up form shows no hint while the passwords differ")
    visitor.screenshot("signup-passwords-differ")
    visitor.type("password2", "north-Wind 3")
    if hint.is_displayed():
        raise Failure("the sign-up form still shows the hint once the passwords match")
    visitor.type("email", "bram@example.org")
    visitor.screenshot("signup-filled")
    visitor.click(visitor.button("Signup"))
    visitor.arrive("Message Board - Signup - Done", "signup-done")
    visitor.expect("Thank you for creating your account...")
    step("sign-up hints at differing passwords and creates the account")

    visitor.visit(home_url)
    visitor.click(visitor.link("/software"))
    visitor.click(visitor.link("/C"))
    visitor.click(visitor.link("post message"))
    visitor.arrive("Post Message Form", "post-form")
    visitor.type("title", "Tide tables")
    visitor.type("username", "bram")
    visitor.type("password", "north-Wind 3")
    visitor.type("message", "Spring tide at the estuary comes before noon.")
    visitor.screenshot("post-filled")
    visitor.click(visitor.button("Post Message"))
    visitor.arrive("Post Message Form", "post-done")
    visitor.expect("Thank you, for your post.")
    visitor.click(visitor.link("back to message board"))
    visitor.arrive("/root/software/C/", "board-with-message")
    row = visitor.link("Tide tables").find_element(By.XPATH, "ancestor::tr")
    if "Bram Velt" not in row.text:
        raise Failure("the listing row does not name the author: %r" % row.text)
    step("a posted message appears in the board listing")

    visitor.click(visitor.link("Tide tables"))
    visitor.arrive("Read Message", "message")
    visitor.expect("Read Message", "Bram Velt", "Tide tables",
                   "Spring tide at the estuary comes before noon.")
    visitor.click(visitor.link("reply"))
    visitor.arrive("Post Message Form", "reply-form")
    title = visitor.field("title").get_attribute("value")
    if title != "Re: Tide tables":
        raise Failure("the reply form's title is %r" % title)
    visitor.expect("Reply To Message #:")
    visitor.type("username", "bram")
    visitor.type("password", "north-Wind 3")
    visitor.type("message", "Neap tide next week, plan the crossing then.")
    visitor.click(visitor.button("Post Message"))
    visitor.arrive("Post Message Form", "reply-done")
    visitor.expect("Thank you, for your post.")
    # The reply link carries the board's path from the topic tree file, which
    # has no trailing slash.
    visitor.click(visitor.link("back to message board"))
    visitor.arrive("/root/software/C", "board-with-reply")
    visitor.click(visitor.link("Tide tables"))
    visitor.arrive("Read Message", "message-with-reply")
    heading = visitor.driver.find_elements(By.XPATH, "//h2[normalize-space(.)='Replies:']")
    if not heading:
        raise Failure("the message page has no Replies: heading")
    replies = heading[0].find_element(By.XPATH, "following::table[1]")
    if "Re: Tide tables" not in replies.text or "Bram Velt" not in replies.text:
        raise Failure("the reply is not listed under Replies: %r" % replies.text)
    visitor.click(replies.find_element(By.XPATH, ".//a[normalize-space(.)='Re: Tide tables']"))
    visitor.arrive("Read Message", "reply")
    visitor.expect("Neap tide next week, plan the crossing then.", "parent message")
    step("a reply appears under Replies: and opens")

    visitor.click(visitor.link("back to tree"))
    visitor.click(visitor.link("search"))
    visitor.arrive("Message Board - Search", "search-form")
    visitor.type("qs", "estuary")
    visitor.click(visitor.button("Search"))
    visitor.arrive("Message Board - Search - Results", "search-results")
    visitor.expect("result list size: 1", "Tide tables", "Bram Velt")
    if visitor.field("qs").get_attribute("value") != "estuary":
        raise Failure("the results page does not repeat the search text")
    visitor.click(visitor.link("Tide tables"))
    visitor.arrive("Read Message", "search-hit")
    visitor.expect("Spring tide at the estuary comes before noon.")
    step("the search finds the message and leads to it")

    return visitor.driver.current_url


def phone(visitor, base, message_url):
    """At a phone's width no page is wider than the screen."""
    visitor.driver.set_window_size(390, 844)
    pages = [
        ("phone-home", base + "/cgi/msg.exe?function_code=1&path=%2Froot%2Fsoftware%2F"),
        ("phone-board", base + "/cgi/msg.exe?function_code=2&path=%2Froot%2Fsoftware%2FC%2F&id=4"),
        ("phone-message", message_url),
        ("phone-post-form", base + "/cgi/msg.exe?function_code=5&path=%2Froot%2Fsoftware%2FC%2F&id=4"),
        ("phone-signup-form", base + "/cgi/msg.exe?function_code=8"),
        ("phone-search", base + "/cgi/msg.exe?function_code=7&qs=tide"),
    ]
    for name, url in pages:
        visitor.visit(url)
        visitor.check_assets()
        visitor.screenshot(name)
        wide = visitor.driver.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth];")
        if wide[0] > wide[1]:
            raise Failure("%s is %dpx wide on a %dpx screen" % (url, wide[0], wide[1]))
    print("ok - every page fits a phone's width", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("base_url")
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    base = args.base_url.rstrip("/")
    os.makedirs(args.screenshots, exist_ok=True)
    for old in os.listdir(args.screenshots):
        if old.endswith(".png"):
            os.remove(os.path.join(args.screenshots, old))

    profile = tempfile.mkdtemp(prefix="velmora-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-quic", "--disable-dev-shm-usage",
                 "--window-size=1024,900", "--user-data-dir=" + profile):
        options.add_argument(flag)
    service = Service("/usr/bin/chromedriver",
                      log_path=os.path.join(args.screenshots, "chromedriver.log"))
    driver = None
    try:
        driver = webdriver.Chrome(service=service, options=options)
        driver.set_page_load_timeout(WAIT)
        visitor = Visitor(driver, args.screenshots)
        message_url = flow(visitor, base)
        phone(visitor, base, message_url)
    except (Failure, WebDriverException) as error:
        print("not ok - %s" % error, flush=True)
        if driver is not None:
            try:
                driver.save_screenshot(os.path.join(args.screenshots, "failure.png"))
            except WebDriverException:
                pass
        return 1
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
