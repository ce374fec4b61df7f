// The AI server's status, weekly usage, skills catalogue and installed-skills
// readers on arbitrary bytes (the first byte picks the reader). Promises: a
// reader fails only with its documented errors (JsonTypeError,
// JsonBodyException); what it returns is within range: a known status, a
// creation time after 1970 or none, a reachable server only when ready with
// an address and a token, a used fraction in 0..1, skills only with an id and
// a known installation state.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "services/ai/ai_service.h"
#include "services/ai/skills_service.h"
#include "services/json_reading.h"
#include "services/session_token.h"

using namespace quenvex::app;

namespace {

void checkStatus(const QByteArray& body) {
  const AiStatus status = AiStatus::fromJson(body);
  FUZZ_CHECK(status.status == AiBackendStatus::ready || status.status == AiBackendStatus::provisioning ||
             status.status == AiBackendStatus::missing || status.status == AiBackendStatus::error);
  if (status.createdAt) FUZZ_CHECK(status.createdAt->isValid() && status.createdAt->toSecsSinceEpoch() > 0);
  if (status.isReachable()) {
    FUZZ_CHECK(status.status == AiBackendStatus::ready && !status.publicIpv4->isEmpty() &&
               !status.gatewayAdminToken->isEmpty());
  }
}

void checkUsage(const QByteArray& body) {
  const AiWeeklyUsage usage = AiWeeklyUsage::fromJson(body);
  const double fraction = usage.usedFraction();
  FUZZ_CHECK(fraction >= 0.0 && fraction <= 1.0);
  if (!(usage.weeklyLimit > 0)) FUZZ_CHECK(fraction == 0.0);
}

void checkCatalog(const QByteArray& body) {
  const SkillsCatalog catalog = SkillsCatalog::fromJson(body);
  for (const auto* list : {&catalog.featured, &catalog.all}) {
    for (const Skill& skill : *list) FUZZ_CHECK(!skill.skillId.isEmpty());
  }
}

void checkInstalled(const QByteArray& body) {
  for (const InstalledSkill& skill : InstalledSkill::listFromJson(body)) {
    FUZZ_CHECK(!skill.skillId.isEmpty());
    FUZZ_CHECK(skill.status == InstalledSkillStatus::installing || skill.status == InstalledSkillStatus::installed ||
               skill.status == InstalledSkillStatus::error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    switch (data[0] % 4) {
      case 0: checkStatus(body); break;
      case 1: checkUsage(body); break;
      case 2: checkCatalog(body); break;
      case 3: checkInstalled(body); break;
    }
  } catch (const JsonTypeError&) {
  } catch (const JsonBodyException&) {
  }
  // Any other exception leaves this function: libFuzzer reports it as a finding.
  return 0;
}
