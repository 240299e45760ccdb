// Owning handles of cmark-gfm's parser, node tree and iterator, so every
// reader of Markdown frees them the same way on every path.
#pragma once

#include <cmark-gfm.h>

#include <memory>

namespace tarnix::preview {

struct CmarkParserFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct CmarkNodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct CmarkIterFree {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

using CmarkParser = std::unique_ptr<cmark_parser, CmarkParserFree>;
using CmarkNode = std::unique_ptr<cmark_node, CmarkNodeFree>;
using CmarkIter = std::unique_ptr<cmark_iter, CmarkIterFree>;

}  // namespace tarnix::preview
