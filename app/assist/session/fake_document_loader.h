// A document loader for the session's tests: every read waits until the
// test answers it, and the test sees each read's path, progress callback,
// cancellation and image switch.
#pragma once

#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>

#include "assist/reading/text_document_loader.h"

namespace tarnix::assist {

class FakeDocumentLoader final : public DocumentLoader {
  public:
    struct Read {
        QString path;  // empty for a picture
        QByteArray data;
        QString title;
        std::shared_ptr<const ReadCancellation> cancellation;
        LoadProgress progress;
        bool allowImageWithoutText = false;
        std::shared_ptr<QPromise<SourceRead>> promise;

        void answer(SourceRead read) const {
            promise->addResult(std::move(read));
            promise->finish();
        }
    };

    QFuture<SourceRead> load(const QString& path,
                             std::shared_ptr<const ReadCancellation> cancellation,
                             LoadProgress progress, bool allowImageWithoutText) override {
        return start({path,
                      {},
                      {},
                      std::move(cancellation),
                      std::move(progress),
                      allowImageWithoutText,
                      nullptr});
    }
    QFuture<SourceRead> loadImage(const QByteArray& data, const QString& title,
                                  std::shared_ptr<const ReadCancellation> cancellation,
                                  LoadProgress progress, bool allowImageWithoutText) override {
        return start({{},
                      data,
                      title,
                      std::move(cancellation),
                      std::move(progress),
                      allowImageWithoutText,
                      nullptr});
    }

    std::deque<Read> reads;  // in the order they were asked for

  private:
    QFuture<SourceRead> start(Read read) {
        read.promise = std::make_shared<QPromise<SourceRead>>();
        read.promise->start();
        QFuture<SourceRead> future = read.promise->future();
        reads.push_back(std::move(read));
        return future;
    }
};

}  // namespace tarnix::assist
