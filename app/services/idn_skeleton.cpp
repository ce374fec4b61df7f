#include "services/idn_skeleton.h"

#include <unicode/uspoof.h>

namespace quenvex::app::idn {

std::optional<icu::UnicodeString> skeletonOf(const icu::UnicodeString& text) {
  // A skeleton depends on no check of the checker; one opened is safe to use
  // from any thread.
  static const icu::LocalUSpoofCheckerPointer checker([] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* made = uspoof_open(&status);
    return U_SUCCESS(status) ? made : nullptr;
  }());
  if (!checker.isValid()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString skeleton;
  uspoof_getSkeletonUnicodeString(checker.getAlias(), 0, text, skeleton, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return skeleton;
}

}  // namespace quenvex::app::idn
