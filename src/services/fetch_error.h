#pragma once

// The failure of a catalogue or classifier look-up that the service did not answer with 200.

#include <stdexcept>

class FetchRecordsError : public std::runtime_error
{
public:
    FetchRecordsError() : std::runtime_error("Exception: Error fetching records") {}
};
