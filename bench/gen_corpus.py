#!/usr/bin/env python3
"""Writes the benchmark corpus: forum thread pages of about 100 KB, 1 MB and
10 MB, and hostile shapes at two sizes (n and 10*n).

The output is a pure function of this script: the same bytes on every run and
every machine (a fixed-seed generator, no clock, no locale). Files go to
bench/corpus/ unless a directory is given:

    bench/gen_corpus.py [OUT_DIR] [--only NAME_PREFIX]

Realistic pages are named page-100k.html, page-1m.html, page-10m.html;
tiny-thread.html is the smallest page the tool accepts.
Hostile shapes are named hostile-<shape>-<count>.html, where <count> is the
number of repeated units (siblings, items, nesting levels, links or bytes).
"""

import os
import random
import sys

# --- text pools --------------------------------------------------------------

CHINESE = [
    "今天终于把家里的旧电脑装好了新系统",
    "这个问题困扰了我很久",
    "感谢楼主的分享",
    "按照教程一步一步操作就可以了",
    "如果遇到报错请先检查网络设置",
    "我用的是最新版本",
    "附件里有完整的配置文件",
    "欢迎大家一起讨论",
    "这里需要注意内存的大小",
    "下面是我整理的笔记",
    "有没有人遇到过同样的情况",
    "编译的时候记得打开优化选项",
    "顺便说一下性能测试的结果",
    "希望对大家有所帮助",
    "更新：问题已经解决",
]
ENGLISH = (
    "the quick brown fox jumps over lazy dog kernel driver update install "
    "package build compile error warning memory cache network router config "
    "server client thread forum post reply image file download upload version "
    "release patch test benchmark result faster slower linux windows shell "
    "script python markdown html parser tree node list item table row column"
).split()
CODE_LINES = [
    "#include <stdio.h>",
    "int main(int argc, char** argv) {",
    "    for (int i = 0; i < argc; ++i) printf(\"%s\\n\", argv[i]);",
    "    return 0;",
    "}",
    "sudo apt-get install -y build-essential",
    "make -j4 && make install",
    "x = [i * i for i in range(10)]  # squares",
    "echo $PATH | tr ':' '\\n'",
    "if (a < b && b > c) { swap(&a, &c); }",
]


def escape_html(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&quot;"))


class Writer:
    """Builds one thread page from a seeded generator."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.aid = 1000
        self.pid = 100

    # -- inline pieces --

    def english(self, words):
        out = " ".join(self.rng.choice(ENGLISH) for _ in range(words))
        return out[0].upper() + out[1:]

    def chinese(self):
        return "，".join(self.rng.choice(CHINESE)
                        for _ in range(self.rng.randint(1, 3))) + "。"

    def sentence(self):
        r = self.rng.random()
        if r < 0.4:
            return self.chinese()
        if r < 0.75:
            return self.english(self.rng.randint(5, 14)) + "."
        # Mixed: Chinese with English terms inside.
        return (self.rng.choice(CHINESE) + " " + self.english(2) + " "
                + self.rng.choice(CHINESE) + "。")

    def inline(self):
        r = self.rng.random()
        text = self.sentence()
        if r < 0.12:
            return "<strong>" + text + "</strong>"
        if r < 0.2:
            return "<b>" + text + "</b>"
        if r < 0.28:
            return "<em>" + text + "</em>"
        if r < 0.32:
            return "<i>" + text + "</i>"
        if r < 0.42:
            n = self.rng.randint(1, 99999)
            return ('<a href="https://example.com/thread-%d-1-1.html" '
                    'target="_blank">%s</a>' % (n, text))
        if r < 0.46:
            return '<font color="#ff0000" size="4">' + text + "</font>"
        if r < 0.5:
            return "<code>" + escape_html(self.rng.choice(CODE_LINES)) + "</code>"
        if r < 0.53:
            return text + " <!-- edited by moderator -->"
        # Characters a Markdown reader would read as markup.
        if r < 0.58:
            return text + " 1. *note* _x_ # [a] |b| 2+2=4 -- ok"
        return text

    def paragraph(self):
        parts = [self.inline() for _ in range(self.rng.randint(2, 6))]
        sep = " " if self.rng.random() < 0.5 else "<br />\r\n"
        return sep.join(parts)

    # -- block pieces --

    def image(self):
        self.aid += 1
        aid = self.aid
        path = "forum/202107/06/%06d%04dabcd.jpg" % (aid, aid % 9999)
        return (
            '<ignore_js_op>\r\n\r\n<img id="aimg_%d" aid="%d" '
            'src="static/image/common/none.gif" zoomfile="data/attachment/%s" '
            'file="data/attachment/%s" class="zoom" '
            'onclick="zoom(this, this.src, 0, 0, 0)" width="600" '
            'inpost="1" onmouseover="showMenu({\'ctrlid\':this.id,\'pos\':\'12\'})" />\r\n\r\n'
            '<div class="tip tip_4 aimg_tip" id="aimg_%d_menu" style="position: absolute; display: none" disautofocus="true">\r\n'
            '<div class="xs0">\r\n<p><strong>IMG_%d.jpg</strong> <em class="xg1">(%d KB, 下载次数: %d)</em></p>\r\n'
            '<p>\r\n<a href="forum.php?mod=attachment&amp;aid=%d&amp;nothumb=yes" target="_blank">下载附件</a>\r\n</p>\r\n'
            '<p class="xg1 y">2021-7-6 16:49 上传</p>\r\n</div>\r\n'
            '<div class="tip_horn"></div>\r\n</div>\r\n\r\n</ignore_js_op>'
            % (aid, aid, path, path, aid, aid, self.rng.randint(20, 900),
               self.rng.randint(0, 99), aid))

    def plain_image(self):
        return ('<img src="https://img.example.com/pic/%d.png" alt="%s" '
                'border="0" />' % (self.rng.randint(1, 10 ** 6),
                                   self.rng.choice(ENGLISH)))

    def nested_list(self, depth=0):
        tag = "ol" if self.rng.random() < 0.3 else "ul"
        items = []
        for _ in range(self.rng.randint(2, 5)):
            body = self.inline()
            if depth < 2 and self.rng.random() < 0.3:
                body += self.nested_list(depth + 1)
            items.append("<li>" + body + "</li>")
        return "<%s>%s</%s>" % (tag, "".join(items), tag)

    def quote(self):
        return ('<div class="quote"><blockquote><font size="2">'
                '<a href="forum.php?mod=redirect&amp;goto=findpost&amp;pid=%d" target="_blank">'
                '<font color="#999999">user%d 发表于 2021-7-5 10:%02d</font></a></font><br />\r\n'
                "%s</blockquote></div>"
                % (self.rng.randint(1, 10 ** 6), self.rng.randint(1, 9999),
                   self.rng.randint(0, 59), self.paragraph()))

    def code_block(self):
        self.aid += 1
        lines = "".join(
            "<li>" + escape_html(self.rng.choice(CODE_LINES)) + "<br /></li>"
            for _ in range(self.rng.randint(3, 12)))
        if self.rng.random() < 0.5:
            return ('<div class="blockcode"><div id="code_%d"><ol>%s</ol></div>'
                    '<em onclick="copycode($(\'code_%d\'));">复制代码</em></div>'
                    % (self.aid, lines, self.aid))
        text = "\n".join(escape_html(self.rng.choice(CODE_LINES))
                         for _ in range(self.rng.randint(3, 12)))
        return '<pre><code class="language-c">' + text + "\n</code></pre>"

    def table(self):
        rows = []
        for _ in range(self.rng.randint(2, 6)):
            cells = "".join("<td>" + self.rng.choice([self.english(2), self.rng.choice(CHINESE)])
                            + "</td>" for _ in range(self.rng.randint(2, 4)))
            rows.append("<tr>" + cells + "</tr>")
        return ('<table cellspacing="0" class="t_table" style="width:80%">'
                + "".join(rows) + "</table>")

    def heading(self):
        level = self.rng.randint(2, 4)
        return "<h%d>%s</h%d>" % (level, self.english(4), level)

    def block(self):
        r = self.rng.random()
        if r < 0.45:
            return self.paragraph() + "<br />\r\n<br />\r\n"
        if r < 0.55:
            return self.image() + "<br />\r\n"
        if r < 0.58:
            return self.plain_image() + "<br />\r\n"
        if r < 0.66:
            return self.nested_list()
        if r < 0.73:
            return self.quote()
        if r < 0.8:
            return self.code_block()
        if r < 0.85:
            return self.table()
        if r < 0.88:
            return self.heading()
        if r < 0.92:
            return "<p>" + self.paragraph() + "</p>"
        if r < 0.95:
            return '<script type="text/javascript">var x%d = "<b>not markup</b>";</script>' % self.rng.randint(1, 999)
        return "<hr />" if r < 0.97 else "<!-- [diy=diy%d] --><div id=\"diy\"></div>" % self.rng.randint(1, 99)

    def body(self, size):
        parts = []
        total = 0
        while total < size:
            b = self.block()
            parts.append(b)
            total += len(b.encode("utf-8"))
        return "".join(parts)

    # -- page --

    def post(self, floor, body):
        self.pid += 1
        pid = self.pid
        return (
            '<div id="post_%d">\r\n'
            '<table id="pid%d" class="plhin" summary="pid%d" cellspacing="0" cellpadding="0">\r\n'
            "<tr>\r\n"
            '<td class="pls" rowspan="2">\r\n'
            '<div id="favatar%d" class="pls favatar">\r\n'
            '<div class="pi">\r\n<div class="authi"><a href="space-uid-%d.html" target="_blank" class="xw1">%s</a>\r\n</div>\r\n</div>\r\n'
            '<div><div class="avatar"><a href="space-uid-%d.html"><img src="uc_server/avatar.php?uid=%d&size=middle" /></a></div></div>\r\n'
            "</div>\r\n</td>\r\n"
            '<td class="plc">\r\n'
            '<div class="pi">\r\n<strong><a href="forum.php?mod=redirect&goto=findpost&ptid=1&pid=%d" id="postnum%d">%d<sup>#</sup></a></strong>\r\n'
            '<div class="pti"><div class="authi">发表于 <span title="2021-7-6 16:49:08">2021-7-6 16:49</span></div></div>\r\n</div>\r\n'
            '<div class="pct"><style type="text/css">.pcb{margin-right:0}</style><div class="pcb">\r\n'
            '<div class="t_fsz">\r\n'
            '<table cellspacing="0" cellpadding="0"><tr><td class="t_f" id="postmessage_%d">\r\n%s</td></tr></table>\r\n'
            "</div>\r\n</div>\r\n</div>\r\n</td></tr>\r\n"
            '<tr><td class="plc plm"><div class="sign">%s</div></td></tr>\r\n'
            "</table>\r\n</div>\r\n"
            % (pid, pid, pid, pid, floor + 7, "作者" + str(floor) + "_user" if floor else "楼主小王 admin",
               floor + 7, floor + 7, pid, pid, floor + 1, pid, body, self.english(6)))

    def page(self, size):
        head = (
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
            '<html xmlns="http://www.w3.org/1999/xhtml">\r\n<head>\r\n'
            '<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />\r\n'
            "<title>Linux 5.10 内核编译笔记 - 技术交流 - Example Forum</title>\r\n"
            '<link rel="stylesheet" type="text/css" href="data/cache/style_1_common.css" />\r\n'
            '<script type="text/javascript">var STYLEID = \'1\', IMGDIR = \'static/image/common\', '
            "VERHASH = 'abc'; if (a < b && c > d) { document.write('<div>'); }</script>\r\n"
            "</head>\r\n<body id=\"nv_forum\" class=\"pg_viewthread\">\r\n"
            '<div id="hd"><div class="wp"><ul id="nav">'
            + "".join('<li><a href="forum-%d-1.html">%s</a></li>' % (i, c)
                      for i, c in enumerate(["首页", "论坛", "技术交流", "软件", "硬件"]))
            + "</ul></div></div>\r\n"
            '<div id="wp" class="wp">\r\n'
            '<div id="pt" class="bm cl"><a href="./">Example</a> <em>&rsaquo;</em> '
            '<a href="forum.php">论坛</a></div>\r\n'
            '<div id="ct" class="wp cl"><div id="postlist" class="pl bm">\r\n'
            '<table cellspacing="0" cellpadding="0"><tr><td class="plc ptm pbn vwthd">\r\n'
            '<h1 class="ts"><span id="thread_subject">Linux 5.10 内核编译笔记 &amp; tips</span></h1>\r\n'
            "</td></tr></table>\r\n")
        tail = (
            "</div></div></div>\r\n"
            '<div id="ft" class="wp cl">Powered by Example &copy; 2001-2021</div>\r\n'
            '<script type="text/javascript">_attachEvent(window, "load", function () { '
            "if (1 < 2) {} }, document);</script>\r\n</body>\r\n</html>\r\n")
        # The first post carries most of the page, as in a long tutorial
        # thread; replies fill the rest.
        first = self.body(int(size * 0.85))
        posts = [self.post(0, first)]
        total = len(head) + len(tail) + len(posts[0].encode("utf-8"))
        floor = 1
        while total < size:
            p = self.post(floor, self.body(self.rng.randint(300, 3000)))
            posts.append(p)
            total += len(p.encode("utf-8"))
            floor += 1
        return head + "".join(posts) + tail


# --- hostile shapes ----------------------------------------------------------

def wrap(body):
    return "<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "</body></html>"


def post_wrap(body):
    """A minimal thread page around `body`, so the whole tool converts it."""
    return wrap(
        '<span id="thread_subject">hostile</span><div id="postlist"><div><table><tr>'
        '<td class="pls"><div class="pls"><div class="pi"><div class="authi"><a>x</a>'
        '</div></div></div></td><td class="plc"><div class="pcb"><div class="t_fsz">'
        '<table><tr><td class="t_f">' + body + "</td></tr></table></div></div></td></tr>"
        "</table></div></div>")


def hostile_shapes():
    """(name, n, builder) for each shape; builder(count) gives the page.

    Deep nesting starts at n = 1000 so that 10*n is 10 000 levels: the HTML
    parser's tree builder alone takes minutes at 100 000 levels.
    """
    def nest(open_tag, close_tag, inner="x"):
        return lambda n: post_wrap(open_tag * n + inner + close_tag * n)

    special = "*_\\`|#-+."
    return [
        ("code-siblings", 100000, lambda n: post_wrap("<code></code>" * n)),
        ("ol-items", 100000, lambda n: post_wrap("<ol>" + "<li>item</li>" * n + "</ol>")),
        ("ul-bold-items", 100000, lambda n: post_wrap("<ul>" + "<li><b>a</b> b</li>" * n + "</ul>")),
        ("text-after-empty", 100000, lambda n: post_wrap("<span></span>" * n + "tail text")),
        ("bold-blank-siblings", 100000, lambda n: post_wrap("<b>x</b> \n " * n)),
        ("nested-div", 1000, nest("<div>", "</div>")),
        ("nested-blockquote", 1000, nest("<blockquote>", "</blockquote>")),
        ("nested-ul-li", 1000, nest("<ul><li>", "</li></ul>")),
        ("nested-b", 1000, nest("<b>", "</b>")),
        ("markup-text", 2 * 1024 * 1024,
         lambda n: post_wrap((special * (n // len(special) + 1))[:n])),
        ("links-paragraph", 5000,
         lambda n: post_wrap("<p>" + " ".join(
             '<a href="https://example.com/%d">link %d</a>' % (i, i) for i in range(n)) + "</p>")),
    ]


def write(path, text):
    data = text.encode("utf-8")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return len(data)


def main(argv):
    args = [a for a in argv[1:]]
    only = ""
    if "--only" in args:
        i = args.index("--only")
        only = args[i + 1]
        del args[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    out = args[0] if args else os.path.join(here, "corpus")
    os.makedirs(out, exist_ok=True)

    jobs = []
    for name, size, seed in [("page-100k", 100 * 1024, 1),
                             ("page-1m", 1024 * 1024, 2),
                             ("page-10m", 10 * 1024 * 1024, 3)]:
        jobs.append((name, lambda size=size, seed=seed: Writer(seed).page(size)))
    # The smallest thread page: a whole run on it measures the tool's own
    # baseline memory.
    jobs.append(("tiny-thread", lambda: post_wrap("<p>hi</p>")))
    for shape, n, build in hostile_shapes():
        for count in (n, 10 * n):
            jobs.append(("hostile-%s-%d" % (shape, count),
                         lambda build=build, count=count: build(count)))

    for name, build in jobs:
        if not name.startswith(only):
            continue
        size = write(os.path.join(out, name + ".html"), build())
        print("%-40s %10d bytes" % (name + ".html", size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
