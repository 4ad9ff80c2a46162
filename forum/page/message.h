// The forum's message page: what the forum shows in place of a board or a
// thread when it will not show it (a log-in wall, no permission, a board's
// password form, a paid board, the site closed for maintenance). The page
// comes with status 200, so only its shape tells it from a readable page.
//
// Shapes read, the first that matches winning:
//
//   shape                      message box              log-in wall when
//   current layout             div#messagetext          div#messagelogin, or a log-in form
//   mobile ("touch") layout    div.jump_c               a log-in form or link
//   older layout               div.box.message          a log-in form or link
//   board password             form[action*=pwverify]   never
//   log-in page                (none)                   a log-in form alone
//
// A log-in form is one posting to the log-in script (member.php's
// mod=logging&action=login, older logging.php?action=login) outside the
// page's header: the quick log-in form a guest sees at the top of every
// page (#lsform) makes no page a message page. A page with a thread list or
// a post list is never one either.
//
// Pure; safe from any thread on a document no one writes.
#ifndef FORUM2MD_FORUM_PAGE_MESSAGE_H_
#define FORUM2MD_FORUM_PAGE_MESSAGE_H_

#include <string>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// What a message page says.
struct ForumMessage {
  enum class Kind {
    kNone,   // not a message page
    kLogin,  // the forum asks a guest to log in
    kOther,  // another message: no permission, a password, a fee, closed...
  };
  Kind kind = Kind::kNone;
  // The message's own words, white space runs made one space, trimmed, at
  // most kMaxMessageBytes (cut at a character); "" when the page shows none.
  std::string text;
};

// The longest message text kept, in bytes.
constexpr size_t kMaxMessageBytes = 300;

// Reads the parsed page `document` (the set holding the document node) as
// a message page; kind kNone for a page that is not one.
ForumMessage forumMessageOf(const dom::NodeSet& document);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_MESSAGE_H_
