// The markup the forum renders from its own codes, as the Markdown a reader
// expects (-markup): forum2md's rules on the post converter, the parts of a
// post the forum shows beside its body element, and what a post holds that
// its Markdown cannot say (hidden content, a post that comes out empty).
//
// What each shape becomes:
//
//   div.blockcode (ol > li a line)   one fenced code block: the lines as
//                                    shown, no-break spaces as spaces, no
//                                    copy-button text
//   table.t_table, every table       a pipe table (first row the header); a
//                                    table whose cells hold lists, code,
//                                    headings, quotes or tables as blocks
//   ignore_js_op > dl.tattl          an attachment of the list below a post:
//                                    a picture as an image (full size, its
//                                    description as alt text), a file as a
//                                    link named by its file name, its size
//   img[aid], img[zoomfile|file]     the picture at full size; alt text: the
//                                    description of its tip, else its file
//                                    name
//   div.tip.aimg_tip                 nothing (the picture beside it says it)
//   form#poll                        its summary, then a list of the
//                                    options: "option — votes (percentage)"
//   script (a player), iframe,       a link to the media: [视频](URL), or
//   embed, object, video, audio      [音频](URL) for sound files
//   div.locked                       one line in italics: the page's notice
//   div.quote > blockquote           a block quote whose first line is
//                                    **author** and time
//
// The rules go on top of the converter's other rules (CommonMark, faithful,
// GFM) and replace their table rules. They keep no state: one converter with
// them may serve any number of posts and threads, as converters do.
#ifndef FORUM2MD_FORUM_PAGE_MARKUP_H_
#define FORUM2MD_FORUM_PAGE_MARKUP_H_

#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// The warning of a post whose page hides part of it from the account
// (reply, log in or buy to see it).
inline constexpr std::string_view kHiddenContentWarning = "hidden content: the account cannot see it";
// The warning of a post that comes out empty although its page shows
// something (a script-only body, a block no rule knows).
inline constexpr std::string_view kEmptyPostWarning = "empty post: the page shows content that was not converted";

// The rules, in the order AddForumMarkupRules registers them.
const std::vector<quillform::Rule>& forumMarkupRules();

// Registers forumMarkupRules() on `converter`, after the rules it has.
void AddForumMarkupRules(quillform::Converter& converter);

// Rules that keep the link to the quoted post (the forum's findpost
// redirect) on a quote's source line: [**author** time](URL), the address
// resolved as every link's is. They go after forumMarkupRules(), whose
// line they replace; a source line without such a link is written as those
// write it.
const std::vector<quillform::Rule>& linkedQuoteSourceRules();

// The parts of a post that the forum shows beside its body element `body`
// (the post's `td.t_f`, or a paid post's `div.t_f`), in the order their
// Markdown goes after the body's: the blocks of a special thread (the poll,
// a reward, activity, debate or trade block: every other shown element
// beside the body's table in `div.pcbs`), a paid post's notice, then the
// attachment list (`div.pattl`). Only the element children of the body's
// box count: `div.t_fsz` or `div.pcbs` holding the table of the body,
// `div.pcb` holding the body itself. Each is a one-node set of the body's
// document; empty when the body stands in no such box or is empty.
std::vector<dom::NodeSet> partsBesideBody(const dom::NodeSet& body);

// The pictures of a part that partsBesideBody gave, for the image pass:
// its `img` elements but the forum's icons beside attachments (file types,
// the tip's opener), which no rule shows.
std::vector<dom::NodeSet> partPictures(const dom::NodeSet& part);

// The Markdown of one part that partsBesideBody gave, converted by
// `converter` (which has the markup rules) as a body is; "" when it shows
// nothing.
std::string convertPart(const quillform::Converter& converter, const dom::NodeSet& part);

// The Markdown of the body with the parts beside it, each after a blank
// line: what -markup writes for one post.
std::string convertPost(const quillform::Converter& converter, const dom::NodeSet& body);

// What a post holds that its Markdown cannot tell the run's record.
struct MarkupFindings {
  std::vector<std::string> warnings;  // kHiddenContentWarning, kEmptyPostWarning, each once
};

// The findings of the post whose body is `body` and whose Markdown (body and
// parts, as convertPost gives it) is `markdown`: hidden content in the body
// or beside it; an empty post when `markdown` is blank while the body or a
// part shows text, a picture, a player or a script. An empty body finds
// nothing.
MarkupFindings inspectPost(const dom::NodeSet& body, std::string_view markdown);

// Whether a warning of a post is one of inspectPost's (the rest are the
// pictures' and attachments' of forum/page/images.h and attachments.h).
bool isMarkupWarning(std::string_view warning);

// The address of the media a player script plays: the value after a quoted
// "src" (the flash player's arguments), else the `src` of an iframe or embed
// the script writes, else the first quoted string that is an http(s) or
// scheme-relative address; JavaScript's "\/" read as "/". "" when the
// script names none or plays nothing (only scripts that name a player, an
// iframe or an embed are read).
std::string playerAddress(std::string_view script);

// The Markdown of a code block (div.blockcode): one fenced block of its
// lines as the reader saw them (one per li of its list, else its whole
// text; entities decoded, no-break spaces as spaces, the copy button's text
// left out), the fence longer than any backtick run inside.
std::string codeBlockMarkdown(const dom::NodeSet& block);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_MARKUP_H_
