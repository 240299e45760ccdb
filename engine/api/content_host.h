// The engine as its content indexer sees it (content::Host): the search lock
// as the engine state lock, the name index, the walk's path rule with the
// engine's configuration and user ignore rules, and the vector store that
// was open when the content store opened. The indexing helper derives from
// it to add its content roots and its PDF requests.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "content/indexer.h"

namespace tarnix {

class Engine;

class ContentHost : public content::Host {
  public:
    ContentHost(Engine& e, semantic::Store* vectors) : e_(e), vectors_(vectors) {}

    // Ready or in error, no walk job announced or running, no reindex pending.
    bool idle() override;
    std::unique_lock<std::mutex> lockIndex() override;
    const index::Index& index() override;
    bool shouldIndex(std::string_view path) override;
    // The engine closes the content store before it replaces the vector
    // store, so the pointer taken at open stays valid.
    semantic::Store* vectors() override { return vectors_; }
    // The indexing helper's content roots and PDF requests, when the engine
    // was created with its rules; every path and no PDF request otherwise.
    bool contentAllowed(std::string_view path) override;
    void requestPdfs(std::span<const std::string> paths) override;

  protected:
    Engine& engine() noexcept { return e_; }

  private:
    Engine& e_;
    semantic::Store* const vectors_;
};

}  // namespace tarnix
