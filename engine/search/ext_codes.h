// The extension of every record's name as a small number, kept from one
// search to the next while the index stays as it was.
//
// A filter on extensions or types (`ext:pdf`, `!ext:pdf`, `type:image`)
// tests every candidate of a word, and a word that a big folder's name holds
// has millions of them: reading each name for its extension costs more than
// all the rest of such a search. With the codes, a search judges each
// distinct extension once and each candidate by one lookup.
//
//   codes.rebuild(index, key, split);
//   ctx.useExtCodes(codes.codes(), codes.exts(), changed);  // filter.h
//
// The codes are a function of the bytes after the name's last "." (the
// extension as written, not folded), so a filter's answer for a code is its
// answer for every record carrying it. The engine keeps one for its base
// (ext_tables.h), made beside the searches and never changed once made.
// Only records live in that base get a code; those changed since (the
// `changed` bits a search lends with the codes) are judged by their names.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "index/index.h"
#include "search/candidates.h"

namespace tarnix::search {

class ExtCodes {
  public:
    static constexpr std::uint16_t kNoExt = 0;         // the name has no extension
    static constexpr std::uint16_t kUnknown = 0xffff;  // no code: the name must be read
    // Distinct extensions given codes; the rarer ones beyond stay kUnknown.
    static constexpr std::size_t kMaxCodes = kUnknown - 1;

    using Split = IndexSplit;

    // Whether the codes were made for `key`.
    bool fresh(const ExtCacheKey& key) const noexcept { return built_ && key_ == key; }
    // Gives every record of `index` its code. On OutOfMemory, or Unavailable
    // when `stop` said so, the codes are left empty and stale.
    tarnix::Status rebuild(const Index& index, const ExtCacheKey& key, const Split& split,
                           const StopFn& stop = {}) noexcept;

    // By id: kNoExt, kUnknown, or the extension exts()[code - 1].
    std::span<const std::uint16_t> codes() const noexcept { return codes_; }
    std::span<const std::string> exts() const noexcept { return exts_; }

  private:
    void clear() noexcept;

    bool built_ = false;
    ExtCacheKey key_;
    std::vector<std::uint16_t> codes_;
    std::vector<std::string> exts_;
};

}  // namespace tarnix::search
