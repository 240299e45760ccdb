// A PimStore that answers from fixed lists and records the ranges and names
// it was asked for. The fields are read under no lock: fill them before the
// reads start.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "platform/pim/pim_store.h"

namespace tarnix::platform {

class FakePimStore final : public PimStore {
  public:
    PimRead<PimEvent> events(Clock::time_point from, Clock::time_point to,
                             std::stop_token) override {
        std::lock_guard lock(mutex_);
        // The range is only recorded, not applied: every event in the list is returned, whatever
        // its time.
        eventRanges.emplace_back(from, to);
        // Fills PimRead in field order with a copy of the list, so repeated reads give the same
        // answer.
        return {availability, eventList, failed};
    }
    PimRead<PimTask> tasksDue(Clock::time_point from, Clock::time_point to,
                              std::stop_token) override {
        std::lock_guard lock(mutex_);
        taskRanges.emplace_back(from, to);
        return {availability, taskList, failed};
    }
    PimRead<PimContact> contacts(std::string_view name, std::stop_token) override {
        std::lock_guard lock(mutex_);
        names.emplace_back(name);
        PimRead<PimContact> read{availability, {}, failed};
        // Only the full name is compared, with both sides in lower case: "ANN" finds "Joanna". An
        // empty name matches every contact.
        for (const PimContact& c : contactList)
            if (lowered(c.fullName).find(lowered(name)) != std::string::npos)
                read.items.push_back(c);
        return read;
    }

    // Independent of the lists: with another value here the reads still return their items.
    PimAvailability availability = PimAvailability::available;
    bool failed = false;
    std::vector<PimEvent> eventList;
    std::vector<PimTask> taskList;
    std::vector<PimContact> contactList;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> eventRanges, taskRanges;
    std::vector<std::string> names;

  private:
    // Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
    // negative values other than EOF.
    static std::string lowered(std::string_view s) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    }
    // Keeps concurrent reads from appending to the records at the same time.
    std::mutex mutex_;
};

}  // namespace tarnix::platform
