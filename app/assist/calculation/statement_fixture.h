// The long paged statement the amount reader is measured on, shared with the
// test that pins what is read from it: `lines` lines over 200 pages, every
// sixth one a card payment in pounds, the others prose and ISO dates.
#pragma once

#include <QString>

#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist::testing {

inline QString statementText(int lines, std::vector<AssistPageSpan>* pages) {
    QString text;
    const int perPage = lines / 200;
    for (int i = 0; i < lines; ++i) {
        if (pages && i % perPage == 0) {
            AssistPageSpan span;
            span.number = int(pages->size()) + 1;
            span.range.location = text.size();
            pages->push_back(span);
        }
        if (i % 6 == 0)
            text += u"Card payment Tesco Stores 12 Mar  £ "_qs + QString::number(10 + i % 90) +
                    u"."_qs + QString::number(10 + i % 89) + u"\n"_qs;
        else
            text += u"Reference 2024-03-"_qs + QString::number(10 + i % 19) +
                    u" transaction description with several words in it\n"_qs;
        if (pages) pages->back().range.length = text.size() - pages->back().range.location;
    }
    return text;
}

}  // namespace tarnix::assist::testing
