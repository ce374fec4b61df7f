// Exact texts that screens and translators depend on, composition and plurals.

#include "l10n/app_localizations.h"
#include "l10n/message_template.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <stdexcept>

namespace quenvex {
namespace {

using namespace Qt::StringLiterals;
using catalogue::PluralCategory;

// U+200C (zero-width non-joiner) joins Persian compound parts without a space. It is kept in a
// named constant so the expected strings show where it sits.
const QString kZwnj = u"\u200c"_s;

// Joins the five pieces in the order a screen shows them. Each piece carries its own spaces, as in
// the English connector " and ", so the joined text must read as one sentence.
QString terms(const AppLocalizations& t) {
  return t.authTermsNoticePrefix() + t.authTermsNoticeTerms() + t.authTermsNoticeConnector() +
         t.authTermsNoticePrivacy() + t.authTermsNoticeSuffix();
}

// Exact code points are checked. The table mixes U+2026 with three ASCII dots in homeConnecting,
// and uses U+2019, U+2014 and the curly quotes U+201C/U+201D. The trailing space in authNoAccount
// is also checked.
TEST(Messages, EnglishTextsKeepTheirExactCharacters) {
  const AppLocalizationsEn en;
  EXPECT_EQ(terms(en), u"By registering, you agree to Quenvex's Terms of Use and Privacy Policy.");
  EXPECT_EQ(en.authTermsNoticeConnector(), u" and ");
  EXPECT_EQ(en.authTermsNoticeSuffix(), u".");
  EXPECT_EQ(en.lockVerifyingDevice(), u"Verifying device\u2026");
  EXPECT_EQ(en.homeConnecting(), u"CONNECTING...");
  EXPECT_EQ(en.authNoAccount(), u"Don\u2019t have an account? ");
  EXPECT_EQ(en.introSlideAgentTitle(), u"A private AI agent\nin your pocket");
  EXPECT_EQ(en.vpnExpiryNotif5min(), u"Tap to renew \u2014 expires in 5 minutes");
  EXPECT_EQ(en.deviceLimitFreeSlotBody(),
            u"Open Quenvex on a device you no longer use and tap \u201cUnlink this device\u201d "
            u"on its Devices page.");
}

// Numbers are inserted in plain decimal, with no grouping or clamping. -5 stays -5, and the
// largest qint64 prints in full. An empty string leaves "Hi, !".
TEST(Messages, EnglishCompositionInsertsArgumentsUnchanged) {
  const AppLocalizationsEn en;
  EXPECT_EQ(en.devicesUnlinkConfirmBody(2, 3),
            u"This frees one of your 3 device slots and disconnects the VPN on this device. "
            u"You'll stay signed in, and connecting again will re-link it. "
            u"You have 2 unlinks left this month.");
  // homeHiUser fills its slot with whatever it receives, so passing homeThere yields "Hi, there!".
  EXPECT_EQ(en.homeHiUser(QString()), u"Hi, !");
  EXPECT_EQ(en.homeHiUser(en.homeThere()), u"Hi, there!");
  EXPECT_EQ(en.verifyResendIn(-5), u"Resend code in -5s");
  EXPECT_EQ(en.devicesCountUsed(1000000, 9223372036854775807),
            u"1000000 of 9223372036854775807 devices used");
  EXPECT_EQ(en.helpSupportSignedInAs(u"a@b.c"_s), u"Signed in as a@b.c");
  EXPECT_EQ(en.vpnRenewExpiresIn(u"4:59"_s), u"Expires in 4:59");
}

// An exception is inserted through its what() text. A QVariant holding 404 is inserted as "404",
// and a string is inserted unchanged.
TEST(Messages, FailuresAreInsertedAsTheirOwnDescription) {
  const AppLocalizationsEn en;
  EXPECT_EQ(en.aiBackendRestartFailed(std::runtime_error("timed out")), u"Restart failed: timed out");
  EXPECT_EQ(en.aiBackendDeleteFailed(QVariant(404)), u"Delete failed: 404");
  EXPECT_EQ(en.aiBackendDeleteFailed(u"gone"_s), u"Delete failed: gone");
}

TEST(Messages, SpanishRows) {
  const AppLocalizationsEs es;
  // The Spanish opening ¡ sits inside the template, before the inserted name.
  EXPECT_EQ(es.homeHiUser(u"Ana"_s), u"¡Hola, Ana!");
  EXPECT_EQ(es.verifyResendIn(30), u"Reenviar código en 30s");
  // The prefix ends with a space and the suffix starts with one, so the pieces join into one
  // sentence.
  EXPECT_EQ(es.authTermsNoticePrefix(), u"Al registrarte, aceptas los ");
  EXPECT_EQ(es.authTermsNoticeTerms(), u"Términos de uso");
  EXPECT_EQ(es.authTermsNoticeConnector(), u" y la ");
  EXPECT_EQ(es.authTermsNoticePrivacy(), u"Política de privacidad");
  EXPECT_EQ(es.authTermsNoticeSuffix(), u" de Quenvex.");
  EXPECT_EQ(es.aboutCopyright(), u"Copyright");
}

// The fixed Persian text uses Persian digits, as in ۱۰ and ۱. Inserted numbers stay ASCII (42, 30,
// 3, 1), and Quenvex, Premium and AI stay in Latin script.
TEST(Messages, PersianRowsJoinCompoundWordsWithZwnj) {
  const AppLocalizationsFa fa;
  EXPECT_EQ(fa.badConnectionMessage(),
            u"کوئنوکس در حال حاضر نمی"_s + kZwnj +
                u"تواند به شبکه دسترسی پیدا کند. اتصال اینترنت خود را بررسی کنید و دوباره تلاش کنید."_s);
  // The inserted value is followed directly by the ASCII unit "ms", with no space.
  EXPECT_EQ(fa.metricsLatencyAverage10s(42), u"میانگین ۱۰ث 42ms");
  EXPECT_EQ(fa.verifyResendIn(30), u"ارسال مجدد کد تا 30 ثانیه دیگر");
  EXPECT_EQ(fa.referralCongratsBadge(), u"+۱ ماه Premium");
  EXPECT_EQ(fa.authTermsNoticePrefix(), u"با ثبت"_s + kZwnj + u"نام، با "_s);
  EXPECT_EQ(fa.authTermsNoticePrivacy(), u"سیاست حریم خصوصی Quenvex");
  EXPECT_EQ(fa.authTermsNoticeSuffix(), u" موافقت می"_s + kZwnj + u"کنید."_s);
  EXPECT_EQ(fa.referralStats(3, 1),
            u"شما 3 دوست معرفی کرده"_s + kZwnj + u"اید، 1 مورد یک ماه رایگان برایتان به ارمغان آورد."_s);
  EXPECT_EQ(fa.navAi(), u"AI");
}

TEST(Messages, RussianRows) {
  const AppLocalizationsRu ru;
  // The count is placed after a colon at the end of the sentence.
  EXPECT_EQ(ru.devicesUnlinksLeft(4), u"Осталось отвязок в этом месяце: 4");
  // The slot total (3) goes in parentheses and the unlinks left (2) at the end. This is the
  // reverse order from the English sentence, with the same arguments.
  EXPECT_EQ(ru.devicesUnlinkConfirmBody(2, 3),
            u"Это освободит один из ваших слотов устройств (3) и отключит VPN на этом устройстве. "
            u"Вы останетесь в системе, а при следующем подключении устройство снова привяжется. "
            u"В этом месяце осталось отвязок: 2.");
  EXPECT_EQ(ru.homeMacInstallRequired(),
            u"Переместите Quenvex в «Программы», откройте его заново и снова включите VPN.");
  EXPECT_EQ(ru.authEmail(), u"Email");
}

TEST(Messages, ChineseRows) {
  const AppLocalizationsZh zh;
  // The number comes first, followed by a space before the Chinese text.
  EXPECT_EQ(zh.verifyResendIn(30), u"30 秒后可重新发送");
  // The Chinese text uses a full-width question mark and no trailing space, unlike the English
  // text.
  EXPECT_EQ(zh.authNoAccount(), u"还没有账户？");
  EXPECT_EQ(zh.introSlideAgentTitle(), u"口袋里的私人 AI 代理");
  EXPECT_EQ(terms(zh), u"注册即表示你同意 Quenvex 的使用条款和隐私政策。");
  EXPECT_EQ(zh.authTermsNoticePrefix(), u"注册即表示你同意 Quenvex 的");
  // The Chinese connector has no surrounding spaces; the prefix keeps spaces only around the Latin
  // product name.
  EXPECT_EQ(zh.authTermsNoticeConnector(), u"和");
  EXPECT_EQ(zh.authTermsNoticeSuffix(), u"。");
  // The inserted value "1.2 MB/s" keeps its ASCII dot; the full-width check covers only plain
  // getters.
  EXPECT_EQ(zh.metricsAverage10s(u"1.2 MB/s"_s), u"10秒平均 1.2 MB/s");
  EXPECT_EQ(zh.navAi(), u"AI");
}

// Each row lists a table with its expected texts for close and delete. The delete_ getter has a
// trailing underscore because delete is a C++ keyword. delete_ and deleteAccountConfirmAction must
// give the same text in every language.
TEST(Messages, LocalisationFrameTranslations) {
  struct Row {
    std::shared_ptr<const AppLocalizations> table;
    const char16_t* close;
    const char16_t* remove;
  };
  const Row rows[] = {
      {std::make_shared<AppLocalizationsEn>(), u"Close", u"Delete"},
      {std::make_shared<AppLocalizationsEs>(), u"Cerrar", u"Eliminar"},
      {std::make_shared<AppLocalizationsFa>(), u"بستن", u"حذف"},
      {std::make_shared<AppLocalizationsRu>(), u"Закрыть", u"Удалить"},
      {std::make_shared<AppLocalizationsZh>(), u"关闭", u"删除"},
      {std::make_shared<AppLocalizationsZhHans>(), u"关闭", u"删除"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table->canonicalLocale.toStdString());
    EXPECT_EQ(row.table->close(), row.close);
    EXPECT_EQ(row.table->delete_(), row.remove);
    EXPECT_EQ(row.table->deleteAccountConfirmAction(), row.remove);
  }
  const AppLocalizationsZhHans hans;
  EXPECT_EQ(hans.vpnRenewExpiresIn(u"4:59"_s), u"将于 4:59 后到期");
  // In Simplified Chinese, twoFactorTurnOff reads the same as close.
  EXPECT_EQ(hans.twoFactorTurnOff(), u"关闭");
}

struct PluralRow {
  std::shared_ptr<const AppLocalizations> table;
  qint64 referred;
  const char16_t* expected;
};

// Names each instance by locale and count, e.g. "ru 21".
void PrintTo(const PluralRow& row, std::ostream* out) {
  *out << row.table->canonicalLocale.toStdString() << ' ' << row.referred;
}

class ReferralStats : public testing::TestWithParam<PluralRow> {};

// The second count is always 0, so only the first count's form changes between rows.
TEST_P(ReferralStats, ChoosesThePhraseByCount) {
  EXPECT_EQ(GetParam().table->referralStats(GetParam().referred, 0), GetParam().expected);
}

// For Russian, 1 and 21 are "one", 2 and 22 are "few", and 5 and 11 are "many". Here "one" and
// "few" share the same wording. Persian and Chinese use one form for every count.
INSTANTIATE_TEST_SUITE_P(
    Languages, ReferralStats,
    testing::Values(
        // English has no zero form: 0 takes "other".
        PluralRow{std::make_shared<AppLocalizationsEn>(), 0,
                  u"You've referred 0 friends, 0 earned you a free month."},
        PluralRow{std::make_shared<AppLocalizationsEn>(), 1,
                  u"You've referred 1 friend, 0 earned you a free month."},
        PluralRow{std::make_shared<AppLocalizationsEn>(), 2,
                  u"You've referred 2 friends, 0 earned you a free month."},
        PluralRow{std::make_shared<AppLocalizationsEs>(), 1,
                  u"Has referido a 1 amigo, 0 te dieron un mes gratis."},
        // CLDR puts 1000000 in Spanish "many", which the message does not define.
        PluralRow{std::make_shared<AppLocalizationsEs>(), 1000000,
                  u"Has referido a 1000000 amigos, 0 te dieron un mes gratis."},
        PluralRow{std::make_shared<AppLocalizationsRu>(), 1,
                  u"Вы пригласили 1 друга, 0 из них принесли вам бесплатный месяц."},
        PluralRow{std::make_shared<AppLocalizationsRu>(), 2,
                  u"Вы пригласили 2 друга, 0 из них принесли вам бесплатный месяц."},
        PluralRow{std::make_shared<AppLocalizationsRu>(), 5,
                  u"Вы пригласили 5 друзей, 0 из них принесли вам бесплатный месяц."},
        PluralRow{std::make_shared<AppLocalizationsRu>(), 11,
                  u"Вы пригласили 11 друзей, 0 из них принесли вам бесплатный месяц."},
        PluralRow{std::make_shared<AppLocalizationsRu>(), 21,
                  u"Вы пригласили 21 друга, 0 из них принесли вам бесплатный месяц."},
        PluralRow{std::make_shared<AppLocalizationsRu>(), 22,
                  u"Вы пригласили 22 друга, 0 из них принесли вам бесплатный месяц."},
        PluralRow{std::make_shared<AppLocalizationsFa>(), 1,
                  u"شما 1 دوست معرفی کرده\u200cاید، 0 مورد یک ماه رایگان برایتان به ارمغان آورد."},
        PluralRow{std::make_shared<AppLocalizationsFa>(), 7,
                  u"شما 7 دوست معرفی کرده\u200cاید، 0 مورد یک ماه رایگان برایتان به ارمغان آورد."},
        PluralRow{std::make_shared<AppLocalizationsZh>(), 1,
                  u"你已推荐 1 位好友，其中 0 位为你带来了一个免费月。"},
        PluralRow{std::make_shared<AppLocalizationsZhHans>(), 22,
                  u"你已推荐 22 位好友，其中 0 位为你带来了一个免费月。"}));

// The fall-back order itself, on phrases the catalogue does not (yet) contain.
TEST(PluralSelection, ExactFormsFirstThenCategoryThenFallBacks) {
  using namespace catalogue;
  // Each form is a one-piece literal that names itself, so the result shows which form was chosen.
  // Form slots are positional: zero is first, two third, few fourth and other last.
  constexpr Segment zero[] = {{u"zero"}};
  constexpr Segment two[] = {{u"two"}};
  constexpr Segment few[] = {{u"few"}};
  constexpr Segment other[] = {{u"other"}};
  const PluralPhrase zeroAndOther{0, {{zero, {}, {}, {}, {}, other}}};
  const PluralPhrase fewAndOther{0, {{{}, {}, {}, few, {}, other}}};
  const PluralPhrase twoFewOther{0, {{{}, {}, two, few, {}, other}}};

  // Picks a form for n and composes it. The literal segments ignore the number argument.
  const auto pick = [](const PluralPhrase& phrase, QStringView locale, qint64 n) {
    return compose(selectPluralForm(phrase, locale, n), locale, {Argument::number(n)});
  };
  // English 0 is "other" by CLDR, but a defined zero form wins.
  EXPECT_EQ(pick(zeroAndOther, u"en", 0), u"zero");
  EXPECT_EQ(pick(zeroAndOther, u"en", 5), u"other");
  // Slovenian 102 is "two"; without a two form it falls back to few.
  ASSERT_EQ(pluralCategory(u"sl", 102), PluralCategory::Two);
  EXPECT_EQ(pick(fewAndOther, u"sl", 102), u"few");
  EXPECT_EQ(pick(twoFewOther, u"sl", 102), u"two");
  // Russian "many" undefined here: other.
  EXPECT_EQ(pick(fewAndOther, u"ru", 5), u"other");
  EXPECT_EQ(pick(fewAndOther, u"ru", 22), u"few");
}

TEST(PluralSelection, CategoriesComeFromCldr) {
  EXPECT_EQ(catalogue::pluralCategory(u"ru", 21), PluralCategory::One);
  EXPECT_EQ(catalogue::pluralCategory(u"ru", 11), PluralCategory::Many);
  EXPECT_EQ(catalogue::pluralCategory(u"es", 1000000), PluralCategory::Many);
  EXPECT_EQ(catalogue::pluralCategory(u"zh", 1), PluralCategory::Other);
  // Beyond 2^53 the last digits still decide (…993 is "few" in Russian).
  EXPECT_EQ(catalogue::pluralCategory(u"ru", 9007199254740993), PluralCategory::Few);
}

}  // namespace
}  // namespace quenvex
