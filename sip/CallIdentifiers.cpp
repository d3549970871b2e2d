/*
 * Builds the local tag and the Call-ID as MD5 text of local date and time text, with a random
 * number 0..999 before the tag's time text.
 */
#include "sip/CallIdentifiers.h"

#include "platform/DateTimeText.h"
#include "platform/Random.h"
#include "sip/MD5String.h"

namespace vox {
namespace {

constexpr uint32_t TagRandomRange = 1000;  // 0..999

}  // namespace

std::string NewLocalTag() { return MD5String(std::to_string(Random(TagRandomRange)) + LongTimeText()); }

std::string NewCallID() { return MD5String(ShortDateText() + LongTimeText()); }

}  // namespace vox
