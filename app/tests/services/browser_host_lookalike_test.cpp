// Which hosts the address bar shows in their own letters. The first two
// tables are taken from the public table of cases of Chromium's IDN spoof
// checker (the same cases Firefox runs as test_idn_spoof.js): the rows for
// look-alike letters, Kana and Han signs, combining marks, language-specific
// letters and a script's own domains, and a share of the rest; then its rows
// that compare names with its small list of test domains, which these tests
// give in place of the shipped list. The third table holds the cases the
// product adds: more look-alike names, the joiners of Persian and Indic
// names, and real names in many languages that stay readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "services/browser_address_parser.h"
#include "services/browser_address_parser_idn.h"
#include "services/browser_address_parser_known_domains.h"

namespace quenvex::app {
namespace {

enum class Shown { kUnicode, kAce };
constexpr Shown kUnicode = Shown::kUnicode;
constexpr Shown kAce = Shown::kAce;

struct HostCase {
  const char* ace;
  // The host decoded; what the bar shows when it shows Unicode.
  const char16_t* unicode;
  Shown shown;
};

const HostCase kSpoofCheckTable[] = {
    // No IDN, or not valid.
    {"www.google.com", u"www.google.com", kUnicode},
    {"xn--example-.com", u"xn--example-.com", kAce},
    {"xn--hello?world.com", u"", kAce},
    {"xn--1nd.com", u"\u10bd.com", kAce},
    {"xn--72b.com", u"\u093e.com", kAce},
    {"xn--8hbae.eg", u"\u0662\u0660\u0660.eg", kAce},
    {"xn--x-ymcov.eg", u"\u062c\u0627\u0631x.eg", kAce},
    {"xn--bc-9x80a.xyz", u"\U0001d68abc.xyz", kAce},
    // Names in their own script.
    {"xn--1lq90ic7f1rc.cn", u"\u5317\u4eac\u5927\u5b78.cn", kUnicode},
    {"xn--cy2a840a.com", u"\u89c6\u9891.com", kUnicode},
    {"www.xn--123-p18d.com", u"www.\u4e00123.com", kUnicode},
    {"www.xn--hello-9n1hm04c.com", u"www.hello\u4e2d\u56fd.com", kUnicode},
    {"xn--l8jvb1ey91xtjb.jp", u"\u671d\u65e5\u3042\u3055\u3072.jp", kUnicode},
    {"xn--tckm4i2e.jp", u"\u30b3\u30de\u30fc\u30b9.jp", kUnicode},
    {"xn--3ck7a7g.jp", u"\u30ce\u30f3\u30bd.jp", kUnicode},
    {"xn--e-efusa1mzf.jp", u"e\u30b3\u30de\u30fc\u30b9.jp", kUnicode},
    {"xn--3bkxe.jp", u"\u30c8\u309a.jp", kUnicode},
    {"www.xn--or3b17p6jjc.kr", u"www.\uc804\uc790\uc815\ubd80.kr", kUnicode},
    {"xn--bcher-kva.de", u"b\u00fccher.de", kUnicode},
    {"www.xn--frgbolaget-q5a.se", u"www.f\u00e4rgbolaget.se", kUnicode},
    {"www.xn--alliancefranaise-npb.fr", u"www.alliancefran\u00e7aise.fr", kUnicode},
    {"xn--caf-dma.fr", u"caf\u00e9.fr", kUnicode},
    {"xn--poema-9qae5a.com.br", u"p\u00e3oema\u00e7\u00e3.com.br", kUnicode},
    {"xn--achy-f6a.com", u"\u0161achy.com", kUnicode},
    {"xn--kxae4bafwg.gr", u"\u03bf\u03c5\u03c4\u03bf\u03c0\u03af\u03b1.gr", kUnicode},
    {"xn---123-pldm0haj2bk.gr", u"\u03bf\u03c5\u03c4\u03bf\u03c0\u03af\u03b1-123.gr", kUnicode},
    {"xn--n1aeec9b.ru", u"\u0442\u043e\u0440\u0442\u044b.ru", kUnicode},
    {"xn---123-45dmmc5f.ru", u"\u0442\u043e\u0440\u0442\u044b-123.ru", kUnicode},
    {"xn--d1abbgf6aiiy.xn--p1ai", u"\u043f\u0440\u0435\u0437\u0438\u0434\u0435\u043d\u0442.\u0440\u0444",
     kUnicode},
    {"xn--mgba1fmg.eg", u"\u0627\u0641\u0644\u0627\u0645.eg", kUnicode},
    {"xn--4dbib.he", u"\u05d5\u05d0\u05d4.he", kUnicode},
    {"xn---123-ptf2c5c6bt.il", u"\u05e2\u05d1\u05e8\u05d9\u05ea-123.il", kUnicode},
    {"xn--12c2cc4ag3b4ccu.th", u"\u0e2a\u0e32\u0e22\u0e01\u0e32\u0e23\u0e1a\u0e34\u0e19.th", kUnicode},
    {"www.xn--l1b6a9e1b7c.in", u"www.\u0905\u0915\u094b\u0932\u093e.in", kUnicode},
    {"xn---123-kbjl2j0bl2k.in", u"\u0939\u093f\u0928\u094d\u0926\u0940-123.in", kUnicode},
    {"xn--2-ymcov.eg", u"\u062c\u0627\u06312.eg", kUnicode},
    {"xn--mgbjq0r.eg", u"\u062c\u0627\u0631\u0662.eg", kUnicode},
    {"xn--fu-hia.de", u"fu\u00df.de", kUnicode},
    {"xn--mxac2c.gr", u"\u03b1\u03b2\u03c2.gr", kUnicode},
    // Digits and digit look-alikes.
    {"xn--1-xcc.com", u"1\u0577.com", kAce},
    {"xn--0-6ee.com", u"\u0a680.com", kAce},
    {"xn--47b6w.com", u"\u09ea\u0a68.com", kAce},
    {"xn--qccaa.com", u"\u0a68\u0a68\u0a68.com", kAce},
    {"xn--4000-pfr.com", u"\u10eb4000.com", kAce},
    {"xn--79-v5f.co.in", u"7\u09ea9.co.in", kAce},
    {"xn--e4b0x.co.in", u"\u0967\u09e7.co.in", kAce},
    {"xn--asc1deva-j0q.co.in", u"asc1deva\u0967.co.in", kAce},
    {"xn--123456789-yzg.com", u"123456789\u03b8.com", kAce},
    {"xn--124567890-10h.com", u"12\u04374567890.com", kAce},
    {"xn--123567890-dr5h.com", u"123\u3110567890.com", kAce},
    {"xn--3-cq6a.com", u"\u4e293.com", kAce},
    {"xn--16-1ik.com", u"16\u10d9.com", kAce},
    {"xn--16-ogg.com", u"16\u0a5c.com", kAce},
    // Digits of a script with a digit that passes for an ASCII one.
    {"xn--07be.com", u"\u09e6\u09e8.com", kAce},
    {"xn--27be.com", u"\u09e8\u09ea.com", kAce},
    {"xn--77ba.com", u"\u09ed\u09ed.com", kAce},
    {"xn--qcce.com", u"\u0a68\u0a6a.com", kAce},
    {"xn--occe.com", u"\u0a66\u0a68.com", kAce},
    {"xn--rccd.com", u"\u0a6b\u0a69.com", kAce},
    {"xn--pcca.com", u"\u0a67\u0a67.com", kAce},
    {"xn--drcb.com", u"\u0c69\u0c68.com", kAce},
    {"xn--d4be.com", u"\u0966\u0968.com", kAce},
    {"xn--yucg.com", u"\u0ce6\u0ce9.com", kAce},
    {"xn--yuco.com", u"\u0ce6\u0ced.com", kAce},
    {"xn--1jcf.com", u"\u0b6b\u0b68.com", kAce},
    {"xn--zjca.com", u"\u0b66\u0b66.com", kAce},
    {"xn--cgce.com", u"\u0ae6\u0ae8.com", kAce},
    {"xn--fgci.com", u"\u0ae9\u0aed.com", kAce},
    {"xn--dgca.com", u"\u0ae7\u0ae7.com", kAce},
    // Scripts not for identifiers.
    {"xn--dfe0tte.ca", u"\u1456\u14c2\u14ef.ca", kAce},
    {"xn--4ljxa2bb4a6bxb.ma", u"\u2d5c\u2d49\u2d3c\u2d49\u2d4f\u2d30\u2d56.ma", kAce},
    {"xn--4o7a6e1x64c.cn", u"\ua188\ua320\ua071\ua0b7.cn", kAce},
    {"xn--58db0a9q.com", u"\u13df\u13aa\u13a1\u13a0.com", kAce},
    {"xn--5ya.com", u"\u03e7.com", kAce},
    // Scripts mixed: ASCII Latin goes with Chinese, Japanese or Korean only.
    {"xn--paypl-g9d.com", u"payp\u03b1l.com", kAce},
    {"xn--ggl-6xc1ca.gr", u"g\u03bf\u03bfgl\u03b5.gr", kAce},
    {"xn--ggl-tdd6ba.ru", u"g\u043e\u043egl\u0435.ru", kAce},
    {"xn--hllo-bpa7979ih5m.cn", u"h\u00e9llo\u4e2d\u56fd.cn", kAce},
    {"xn--2xa6t2b.ru", u"\u03c1\u0430\u0443.ru", kAce},
    {"xn--abcef-vuu.test", u"abc\u10ebef.test", kAce},
    {"xn--han-eb9ll88m.kr", u"\ud55c\uae00han.kr", kUnicode},
    {"xn--han-or0kq92gkm3c.xn--3e0b707e", u"\ud55c\uae00han\u97d3.\ud55c\uad6d", kUnicode},
    {"xn--caf-dma9024xvpg.kr", u"caf\u00e9\uce74\ud398.kr", kAce},
    {"xn--y9j3b9855e.kr", u"\ud55c\u3072\u3089.kr", kAce},
    {"xn--y9j3b.xn--3e0b707e", u"\u3072\u3089.\ud55c\uad6d", kUnicode},
    {"xn--hanzi-u57ii69i.tw", u"\u6f22\u5b57hanzi.tw", kUnicode},
    {"xn--kanji-ii4dpizfq59yuykqr4b.jp", u"\u632f\u308a\u4eee\u540d\u30ab\u30bfkanji.jp", kUnicode},
    {"xn--bopo-ty4cghi8509kk7xd.tw", u"\u6ce8\u97f3bopo\u3105\u3106\u3107\u3108.tw", kUnicode},
    {"xn--lcka3d1bztghi.tw", u"\u3105\u3106\u3107\u3108\u30ab\u30bf\u30ab\u30ca.tw", kAce},
    {"xn--ab-3ofh8fqbj6h.in", u"ab\u0939\u093f\u0928\u094d\u0926\u0940.in", kAce},
    {"xn--bs-red.com", u"b\u057ds.com", kAce},
    {"xn--b1-xi4a7cvc9f.com", u"\u30d3\u30bf\u30df\u30f3b1.com", kUnicode},
    {"xn--t2bes3ds6749n.com", u"\u0930\u094b\u0932\u0947\u76e7\u0938.com", kAce},
    {"xn--11b0x.in", u"\u0915\u0995.in", kAce},
    {"xn--ab-lym.com", u"ab\u14bf.com", kAce},
    {"xn--liy-bq1b.com", u"li\u2d4fy.com", kAce},
    {"xn--gogle-lkg.com", u"g\u0585ogle.com", kAce},
    {"xn--o-ybcg0cu0cq.com", u"o\u0580\u0574\u0578\u0582\u0566\u0568.com", kAce},
    {"xn--foog-ycg.com", u"foog\u0650.com", kAce},
    {"xn--shb5495f.com", u"\uac00\u0650.com", kAce},
    // Repeated and misplaced combining marks.
    {"xn--03c0b3ca.th", u"\u0e23\u0e35\u0e48\u0e48.th", kAce},
    {"xn--a-xbba.com", u"a\u0301\u0301.com", kAce},
    {"xn--1ca20i.com", u"\u00e1\u0301.com", kAce},
    {"xn--abc-fdc.jp", u"\u0300abc.jp", kAce},
    {"xn--pixel-8fd.com", u"pi\u0307xel.com", kAce},
    {"xn--pxel-lza43z.com", u"p\u0131\u0307xel.com", kAce},
    {"xn--jack-qwc.com", u"j\u0307ack.com", kAce},
    {"xn--lace-qwc.com", u"l\u0307ace.com", kAce},
    {"xn--pxel-lza29y.com", u"p\u0131\u0300xel.com", kAce},
    {"xn--ack-gpb42h.com", u"\u0237\u0301ack.com", kAce},
    {"xn--rsa2568fvxya.com", u"\ud55c\u0307\uae00.com", kAce},
    {"xn--rsa0336bjom.com", u"\u6f22\u0307\u5b57.com", kAce},
    {"xn--lsa922apb7a6do.com", u"\u0928\u093e\u0917\u0930\u0940\u0301.com", kAce},
    {"xn--digklmo68-6jf.com", u"di\u0307gklmo68.com", kAce},
    {"xn--digklmo68-7vf.com", u"dig\u0331klmo68.com", kAce},
    {"google.xn--comabc-k8d", u"google.com\u0338abc", kAce},
    {"google.xn--com-oh4ba.evil.jp", u"google.com\u309a\u309a.evil.jp", kAce},
    // Kana signs out of place.
    {"xn--49jxi3as0d0fpc.com", u"\u30e2\u30d2\u30fc\u30c8\u3078\u30d6\u30f3.com", kAce},
    {"xn--lck0ip02qw5ya.jp", u"\u30ab\u30fc\u91ce\u7403.jp", kUnicode},
    {"xn--u8j5tr47nw5ya.jp", u"\u304b\u30fc\u91ce\u7403.jp", kUnicode},
    {"xn--weka801xo02a.com", u"\u30fc\u52d5\u753b\u30fc.com", kAce},
    {"xn--wekz60nb2ay85atj0b.jp", u"\u65e5\u672c\u30fc\u91ce\u7403.jp", kAce},
    {"xn--wek060nb2a.jp", u"\u30fc\u65e5\u672c.jp", kAce},
    {"xn--abcdef-r64e.jp", u"abc\u30fcdef.jp", kAce},
    {"xn--vekt920a.jp", u"\u30fb\u91ce.jp", kUnicode},
    {"xn--vek160nb2ay85atj0b.jp", u"\u65e5\u672c\u30fb\u91ce\u7403.jp", kUnicode},
    {"xn--abcdef-k64e.jp", u"abc\u30fbdef.jp", kAce},
    {"xn--abc-os4b.jp", u"\u30fbabc.jp", kAce},
    {"xn--lck2i.jp", u"\u30ab\u30fd.jp", kUnicode},
    {"xn--u8j7t.jp", u"\u304b\u30fd.jp", kAce},
    {"xn--xek368f.jp", u"\u4e00\u30fd.jp", kAce},
    {"xn--a-mju.jp", u"a\u30fd.jp", kAce},
    {"xn--a1-bo4a.jp", u"a1\u30fd.jp", kAce},
    {"xn--lck4i.jp", u"\u30ab\u30fe.jp", kUnicode},
    {"xn--u8j9t.jp", u"\u304b\u30fe.jp", kAce},
    {"xn--yek168f.jp", u"\u4e00\u30fe.jp", kAce},
    {"xn--a1-eo4a.jp", u"a1\u30fe.jp", kAce},
    {"xn--svgy16dha.jp", u"\u30a1\u2027\u30a3.jp", kAce},
    {"google.xn--comevil-v04f.jp", u"google.com\u30ceevil.jp", kAce},
    {"xn--ldk.jp", u"\u30ce.jp", kUnicode},
    {"xn--google-1m4e.com", u"google\u3099.com", kAce},
    {"xn--google-8m4e.com", u"google\u309a.com", kAce},
    // Han and Bopomofo signs that read as punctuation or Latin letters.
    {"xn--d12-s18d.cn", u"d12\u4e00.cn", kAce},
    {"xn--ipaddress-w75n.com", u"ip\u4e00address.com", kAce},
    {"xn--ipaddress-wx5h.com", u"ip\u3127address.com", kAce},
    {"xn--google-gg5e.com", u"google\u3127.com", kAce},
    {"xn--google-9m7i.com", u"\u4e00google.com", kAce},
    {"xn--gamer-fg1hz05u.com", u"\u4e00\u751fgamer.com", kUnicode},
    {"xn--gamer-kg1hy05u.com", u"gamer\u751f\u4e00.com", kUnicode},
    {"xn--gamer-f94d4426b.com", u"\u3127\u751fgamer.com", kUnicode},
    {"xn--4gqz91g.com", u"\u4e00\u732b.com", kUnicode},
    {"xn--4fkv10r.com", u"\u3127\u732b.com", kUnicode},
    {"xn--4gqc.com", u"\u4e00\u4e01.com", kUnicode},
    {"example.xn--comtest-k63k", u"example.com\u4e36test", kAce},
    {"example.xn--comtest-u83k", u"example.com\u4e40test", kAce},
    {"example.xn--comtest-283k", u"example.com\u4e41test", kAce},
    {"example.xn--comtest-m83k", u"example.com\u4e3ftest", kAce},
    {"xn--oiqsace.com", u"\u4e36\u4e40\u4e41\u4e3f.com", kUnicode},
    {"xn--est-118d.net", u"\u4e03est.net", kAce},
    {"xn--est-t18d.net", u"\u4e01est.net", kAce},
    {"xn--cxe-n68d.com", u"c\u4e2bxe.com", kAce},
    {"xn--cye-b98d.com", u"cy\u4e42e.com", kAce},
    {"xn--googlecom-gk6n.com", u"google\u4e28com.com", kAce},
    {"xn--googlecom-b76o.com", u"google\u5341com.com", kAce},
    {"xn--googlecom-ql3h.com", u"google\u3007com.com", kAce},
    {"xn--googlecom-0r5h.com", u"google\u3112com.com", kAce},
    {"xn--googlecom-lg9q.com", u"google\u5de5com.com", kAce},
    {"xn--googlecom-g040a.com", u"google\u8ba0com.com", kAce},
    {"xn--google-2x7i.com", u"\u4e36google.com", kAce},
    {"xn--google-8x7i.com", u"google\u4e36.com", kAce},
    {"xn--google-ve8i.com", u"\u4e85google.com", kAce},
    {"xn--googleexample-gm2u.com", u"google\u4e8cexample.com", kAce},
    {"xn--google-gk8i.com", u"google\u4ea0.com", kAce},
    {"xn--googleexample-ni1v.com", u"google\u5196example.com", kAce},
    {"xn--google-he7k.com", u"\u5b80google.com", kAce},
    {"xn--googleexample-1e7y.com", u"google\u5ddbexample.com", kAce},
    // Cyrillic letters that read as Latin: only under Cyrillic domains.
    {"xn--e1argc3h.com", u"\u0455\u0441\u043e\u0440\u0435.com", kAce},
    {"xn--123-qdd8bmf3n.com", u"\u0455\u0441\u043e\u0440\u0435123.com", kAce},
    {"xn----8sbn9akccw8m.com", u"\u0455\u0441\u043e\u0440\u0435-\u0440\u0430\u0443.com", kAce},
    {"xn--1-8sbn9akccw8m.com", u"\u0455\u0441\u043e\u0440\u0435\u0031\u0440\u0430\u0443.com", kAce},
    {"xn--j1an.com", u"\u0441\u043a.com", kAce},
    {"xn--e1azb9e.com", u"\u0442\u0435\u0455\u0442.com", kAce},
    {"xn--e1argc3h.xn--p1ai", u"\u0455\u0441\u043e\u0440\u0435.\u0440\u0444", kUnicode},
    {"xn--123-qdd8bmf3n.xn--p1ai", u"\u0455\u0441\u043e\u0440\u0435123.\u0440\u0444", kUnicode},
    {"xn----8sbn9akccw8m.xn--p1ai", u"\u0455\u0441\u043e\u0440\u0435-\u0440\u0430\u0443.\u0440\u0444",
     kUnicode},
    {"xn--e1argc3h.ru", u"\u0455\u0441\u043e\u0440\u0435.ru", kUnicode},
    {"xn--1-8sbn9akccw8m.ru", u"\u0455\u0441\u043e\u0440\u0435\u0031\u0440\u0430\u0443.ru", kUnicode},
    {"xn----8sbn9akccw8m.xn--3e0b707e", u"xn----8sbn9akccw8m.\ud55c\uad6d", kUnicode},
    {"xn--e1adhj9a.com", u"\u043c\u0443\u0437\u0435\u0439.com", kUnicode},
    {"xn--e1ari3f61c.com", u"\u0455\u0441\u043e\u0517\u0435.com", kAce},
    {"xn--n1az74c.com", u"\u044b\u043e\u050d.com", kAce},
    {"xn--q1a0a.com", u"\u0441\u044e.com", kAce},
    {"xn--80a8a6a.com", u"\u0430\u044c\u0441.com", kAce},
    {"xn--googl-3we.xn--3e0b707e", u"xn--googl-3we.\ud55c\uad6d", kUnicode},
    {"xn--123-bed4a4a6hh40i.com", u"\u0456\u0455\u04cf\u043a\u0440\u0445123.com", kAce},
    {"xn--l1acpvx.com", u"\u0448\u043c\u043d\u0442\u044c.com", kAce},
    {"xn--b1atsw09g.com", u"\u0448\u043c\u050b\u0442\u0432.com", kAce},
    {"xn--j1afq4bxw.com", u"\u048f\u043d\u043a\u0442\u044c.com", kAce},
    {"xn--03ae.com", u"\u0491\u0493.com", kAce},
    {"xn--r4amg4b.com", u"\u04ab\u04b1\u04b3\u04bd.com", kAce},
    {"xn--s5a8h4a.com", u"\u04cf\u0503\u050d.com", kAce},
    {"xn--s5a8j.com", u"\u04cf\u050d.com", kAce},
    {"xn--kx8a.com", u"\ua661.com", kAce},
    {"xn--43f.com", u"\u1c82.com", kAce},
    // Other scripts' letters that read as Latin: only under their domains.
    {"xn--mbbkpm.com", u"\u0578\u057d\u0582\u0585.com", kAce},
    {"xn--mbbkpm.am", u"\u0578\u057d\u0582\u0585.am", kUnicode},
    {"xn--mbbkpm.xn--y9a3aq", u"\u0578\u057d\u0582\u0585.\u0570\u0561\u0575", kUnicode},
    {"xn--6xd66aa62c.com", u"\u1220\u12d0\u12d0\u1350.com", kAce},
    {"xn--6xd66aa62c.et", u"\u1220\u12d0\u12d0\u1350.et", kUnicode},
    {"xn--6xd66aa62c.xn--m0d3gwjla96a", u"\u1220\u12d0\u12d0\u1350.\u12a2\u1275\u12ee\u1335\u12eb", kUnicode},
    {"xn--mxapd.com", u"\u03b9\u03ba\u03b1.com", kAce},
    {"xn--mxapd.gr", u"\u03b9\u03ba\u03b1.gr", kUnicode},
    {"xn--mxapd.xn--qxam", u"\u03b9\u03ba\u03b1.\u03b5\u03bb", kUnicode},
    {"xn--mxar4bh6w.com", u"\u03fc\u03ba\u03b1\u03c9\u03c7.com", kAce},
    {"xn--gpd3ag.com", u"\u10fd\u10ff\u10ee.com", kAce},
    {"xn--gpd3ag.ge", u"\u10fd\u10ff\u10ee.ge", kUnicode},
    {"xn--gpd3ag.xn--node", u"\u10fd\u10ff\u10ee.\u10d2\u10d4", kUnicode},
    {"xn--7dbh4a.com", u"\u05d7\u05e1\u05d3.com", kAce},
    {"xn--7dbh4a.il", u"\u05d7\u05e1\u05d3.il", kUnicode},
    {"xn--ceba.com", u"\u05d7\u05d7.com", kAce},
    {"xn--oidbbf41a.com", u"\u1004\u1040\u1002\u1001\u1002.com", kAce},
    {"xn--oidbbf41a.mm", u"\u1004\u1040\u1002\u1001\u1002.mm", kUnicode},
    {"xn--oidbbf41a.xn--7idjb0f4ck", u"\u1004\u1040\u1002\u1001\u1002.\u1019\u103c\u1014\u103a\u1019\u102c",
     kUnicode},
    {"xn--rmdcmef.com", u"\u1090\u1091\u1095\u1096\u1097.com", kAce},
    {"xn--o3cedqz2c.com", u"\u0e17\u0e19\u0e1a\u0e1e\u0e23\u0e2b.com", kAce},
    {"xn--o3cedqz2c.th", u"\u0e17\u0e19\u0e1a\u0e1e\u0e23\u0e2b.th", kUnicode},
    {"xn--o3cedqz2c.xn--o3cw4h", u"\u0e17\u0e19\u0e1a\u0e1e\u0e23\u0e2b.\u0e44\u0e17\u0e22", kUnicode},
    {"xn--w3calb.com", u"\u0e1f\u0e23\u0e1f\u0e23.com", kAce},
    {"xn--f7chp.com", u"\u0e9e\u0ea3\u0e9a.com", kAce},
    {"xn--07baub.com", u"\u09e6\u09ed\u09e6\u09ed.com", kAce},
    {"xn--62ba6j.com", u"\u093d\u0966\u093d.com", kAce},
    {"xn--becd.com", u"\u0aa1\u0a9f.com", kAce},
    {"xn--occacb.com", u"\u0a66\u0a67\u0a66\u0a67.com", kAce},
    {"xn--stca6jf.com", u"\u0cbd\u0ce6\u0cbd\u0ce7.com", kAce},
    {"xn--lwccv.com", u"\u0d1f\u0d20\u0d27.com", kAce},
    {"xn--zhca6ub.com", u"\u0b6e\u0b20\u0b6e\u0b20.com", kAce},
    {"xn--mlca6ab.com", u"\u0b9f\u0baa\u0b9f\u0baa.com", kAce},
    {"xn--brcaabbb.com", u"\u0c67\u0c66\u0c67\u0c66\u0c67\u0c66.com", kAce},
    // Letters of one language, under another country's domain.
    {"xn--acdef-wva.com", u"a\u00fecdef.com", kAce},
    {"xn--mnpqr-jta.com", u"mn\u00f0pqr.com", kAce},
    {"xn--acdef-wva.is", u"a\u00fecdef.is", kUnicode},
    {"xn--mnpqr-jta.fo", u"mn\u00f0pqr.fo", kUnicode},
    {"xn--xample-vyc.com", u"\u0259xample.com", kAce},
    {"xn--xample-vyc.az", u"\u0259xample.az", kUnicode},
    {"xn--googlecom-5pa.com", u"google\u00b7com.com", kAce},
    {"xn--ll-0ea.com", u"l\u00b7l.com", kAce},
    {"xn--ll-0ea.cat", u"l\u00b7l.cat", kUnicode},
    {"xn--al-0ea.cat", u"a\u00b7l.cat", kAce},
    {"xn--l-fda.cat", u"\u00b7l.cat", kAce},
    {"xn--googe-q4a.com", u"goog\u0131e.com", kAce},
    // Characters that pass for punctuation, symbols, rare letters.
    {"www.xn--google-ho0coa.com", u"www.\u2039google\u203a.com", kAce},
    {"xn--hardare-l41c.com", u"hard\u1d21are.com", kAce},
    {"xn--t9g238xc2a.jp", u"\u65e5\u2212\u672c.jp", kAce},
    {"xn--36c-tfa.com", u"36\u00b0c.com", kAce},
    {"xn--ab-u0x.com", u"ab\u2665.com", kAce},
    {"xn--vi8hiv.xyz", u"\U0001f355\U0001f4a9.xyz", kAce},
    {"xn--google-hj64e.com", u"\U0001f512google.com", kAce},
    {"xn--1naa7pn51hcbaa.com", u"\u0262\u1d0f\u1d0f\u0262\u029f\u1d07.com", kAce},
    {"abc-def.com", u"abc-def.com", kUnicode},
    {"xn--abcdef-5od.com", u"abc\u02d7def.com", kAce},
    {"xn--abcdef-dg0c.com", u"abc\u2010def.com", kAce},
    {"xn--abcdef-yg0c.com", u"abc\u2013def.com", kAce},
    {"xn--abcdef-yy8d.com", u"abc\u2cbbdef.com", kAce},
    {"xn--ab-vfd.com", u"a\u058ab.com", kAce},
    {"xn--ab-n2t.com", u"a\u2019b.com", kAce},
    {"xn--ab-u3t.com", u"a\u2027b.com", kAce},
    {"xn--ab-bg4a.com", u"a\u30a0b.com", kAce},
    {"xn--ab-8nb.com", u"a\u02bbb.com", kAce},
    {"xn--ab-cob.com", u"a\u02bcb.com", kAce},
    {"xn--wwwtest-2be.com", u"www\u02ectest.com", kAce},
    {"xn--o-tka.com", u"o\u0138.com", kAce},
    {"xn--5db6bh9b.il", u"\u05e9\u05d1\u05f4\u05e6.il", kUnicode},
    {"xn--5eb7h.eg", u"\u0628\u05f4.eg", kAce},
    {"xn--nion-unb.com", u"\u01d4nion.com", kAce},
    {"xn--ase-7z0b.com", u"\u2c74ase.com", kAce},
    {"xn--ode-ut3l.com", u"\ua774ode.com", kAce},
    {"xn--ily-n3y.com", u"\u1e37ily.com", kAce},
    {"xn--office65-l04a.com", u"office\u10d965.com", kAce},
    {"xn--office65-hts.com", u"office\u0a5c65.com", kAce},
    // Left out: the rows for other systems' fonts.
};

// The small list of test domains that the spoof-check table's rows below are
// compared with; never shipped.
const QStringList kTableTestDomains{
    QStringLiteral("d4000.com"),     QStringLiteral("digklmo68.com"),  QStringLiteral("digklmo68.co.uk"),
    QStringLiteral("islkpx123.com"), QStringLiteral("isikpx123.com"),  QStringLiteral("os345.com"),
    QStringLiteral("woder.com"),     QStringLiteral("wmhtb.com"),      QStringLiteral("phktb.com"),
    QStringLiteral("pkawx.com"),     QStringLiteral("wmnr.com"),       QStringLiteral("rf.com"),
    QStringLiteral("cyxe.com"),      QStringLiteral("ldg.com"),        QStringLiteral("idg.com"),
    QStringLiteral("ig.com"),        QStringLiteral("ld.com"),         QStringLiteral("1gd.com"),
    QStringLiteral("cegjo.com"),     QStringLiteral("wsws.com"),       QStringLiteral("wsu.com"),
    QStringLiteral("wsou.com"),      QStringLiteral("1234567890.com"), QStringLiteral("aece.com"),
    QStringLiteral("aen.com"),       QStringLiteral("n11.com"),        QStringLiteral("o2.com"),
    QStringLiteral("28.com"),        QStringLiteral("39.com"),         QStringLiteral("89.com"),
    QStringLiteral("43.com"),        QStringLiteral("oo.com"),         QStringLiteral("qq.com"),
    QStringLiteral("nn.com"),        QStringLiteral("test.net"),       QStringLiteral("f\u00f3\u00f3.com"),
    QStringLiteral("youtube.com"),
};

// The spoof-check table's rows that compare a name with its test domains: a
// name whose skeleton, marks removed, is that of a listed domain it is not
// stays in "xn--" form, whole; the listed domain itself and names under it
// are shown.
const HostCase kSpoofCheckTopDomainTable[] = {
    {"xn--igklmo68-kcb.com", u"\u0111igklmo68.com", kAce},
    {"www.xn--igklmo68-kcb.com", u"www.\u0111igklmo68.com", kAce},
    {"foo.bar.xn--igklmo68-kcb.com", u"foo.bar.\u0111igklmo68.com", kAce},
    {"xn--igklmo68-kcb.co.uk", u"\u0111igklmo68.co.uk", kAce},
    {"mail.xn--igklmo68-kcb.co.uk", u"mail.\u0111igklmo68.co.uk", kAce},
    {"xn--diglmo68-omb.com", u"dig\u0138lmo68.com", kAce},
    {"xn--digkmo68-9ob.com", u"digk\u0142mo68.com", kAce},
    {"xn--digklo68-l89c.com", u"digkl\u1e43o68.com", kAce},
    {"xn--digklm68-b5a.com", u"digklm\u00f868.com", kAce},
    {"xn--digklmo8-h7g.com", u"digklmo\u04318.com", kAce},
    {"xn--digklmo6-7yr.com", u"digklmo6\u09ea.com", kAce},
    {"xn--l1acpzs.com", u"\u0449\u043c\u043d\u0442\u044c.com", kAce},
    {"xn--b1atdu1a.com", u"\u0448\u043c\u043d\u0442\u0432.com", kAce},
    {"xn--b1atsw03i.com", u"\u0448\u043c\u0527\u0442\u0432.com", kAce},
    {"xn--b1at9a12dua.com", u"\u0448\u043c\u050b\u050f\u0432.com", kAce},
    {"xn--345-jtke.com", u"\u0d20\u0d1f345.com", kAce},
    {"xn--vda6f3b2kpf.com", u"\u00fe\u0127\u0138\u0167\u0185.com", kAce},
    {"xn--hktb-9ra.com", u"\u00fehktb.com", kAce},
    {"xn--pktb-5xa.com", u"p\u0127ktb.com", kAce},
    {"xn--phtb-m0a.com", u"ph\u0138tb.com", kAce},
    {"xn--phkb-d7a.com", u"phk\u0167b.com", kAce},
    {"xn--phkt-ocb.com", u"phkt\u0185.com", kAce},
    {"xn--j1aq4a7cvo.com", u"\u048f\u045b\u043a\u0442\u044c.com", kAce},
    {"xn--j1aq4azund.com", u"\u048f\u04a3\u043a\u0442\u044c.com", kAce},
    {"xn--j1aq4azuxd.com", u"\u048f\u04a5\u043a\u0442\u044c.com", kAce},
    {"xn--j1aq4azuyj.com", u"\u048f\u04c8\u043a\u0442\u044c.com", kAce},
    {"xn--j1aq4azu9z.com", u"\u048f\u0527\u043a\u0442\u044c.com", kAce},
    {"xn--j1aq4azuq0a.com", u"\u048f\u0529\u043a\u0442\u044c.com", kAce},
    {"xn--m1ak4azu6b.com", u"\u048f\u043d\u049b\u0442\u044c.com", kAce},
    {"xn--m1ak4azunc.com", u"\u048f\u043d\u049d\u0442\u044c.com", kAce},
    {"xn--m1ak4azuxc.com", u"\u048f\u043d\u049f\u0442\u044c.com", kAce},
    {"xn--m1ak4azu7c.com", u"\u048f\u043d\u04a1\u0442\u044c.com", kAce},
    {"xn--m1ak4azu8i.com", u"\u048f\u043d\u04c4\u0442\u044c.com", kAce},
    {"xn--m1ak4azuzy.com", u"\u048f\u043d\u051f\u0442\u044c.com", kAce},
    {"xn--m1a4a4nnery.com", u"\u048f\u043d\u051f\u04ad\u044c.com", kAce},
    {"xn--m1a4ne5jry.com", u"\u048f\u043d\u051f\u04ad\u048d.com", kAce},
    {"xn--b1av9v8dry.com", u"\u048f\u043d\u051f\u04ad\u0432.com", kAce},
    {"xn--b1a9p8c1e8r.com", u"\u048f\u04ca\u051f\u04ad\u0432.com", kAce},
    {"xn--wmr-jxa.com", u"wm\u014br.com", kAce},
    {"xn--l1agz80a.com", u"\u0448\u043c\u043f\u0491.com", kAce},
    {"xn--l1ag2a0y.com", u"\u0449\u043c\u043f\u0491.com", kAce},
    {"xn--o1at1tsi.com", u"\u0449\u04ce\u043f\u0491.com", kAce},
    {"xn--03a6s.com", u"\u0491\u04fb.com", kAce},
    {"xn--r4am0b8r.com", u"\u04ab\u04b1\u04fd\u04bd.com", kAce},
    {"xn--r4am0b3s.com", u"\u04ab\u04b1\u04ff\u04bd.com", kAce},
    {"xn--r4am6b4p.com", u"\u04ab\u04b1\u04ff\u04bf.com", kAce},
    {"xn--91a7osa62a.com", u"\u04ab\u04b1\u04ff\u0454.com", kAce},
    {"xn--s5a8h.com", u"\u04cf\u0503.com", kAce},
    {"xn--s5a8h3a.com", u"\u04cf\u050d\u0503.com", kAce},
    {"xn--134567890-gnk.com", u"1\u057734567890.com", kAce},
    {"xn--23457890-e7g93622b.com", u"\ua4f22345\u04317890.com", kAce},
    {"xn--13457890-e7g0943b.com", u"1\u14bf345\u04317890.com", kAce},
    {"xn--124567890-1ti.com", u"12\u04994567890.com", kAce},
    {"xn--124567890-mfj.com", u"12\u04e14567890.com", kAce},
    {"xn--124567890-m3r.com", u"12\u09094567890.com", kAce},
    {"xn--124567890-17s.com", u"12\u09934567890.com", kAce},
    {"xn--124567890-hfu.com", u"12\u0a244567890.com", kAce},
    {"xn--124567890-6s6a.com", u"12\u10124567890.com", kAce},
    {"xn--124567890-we8a.com", u"12\u10d54567890.com", kAce},
    {"xn--124567890-hh8a.com", u"12\u10de4567890.com", kAce},
    {"xn--123567890-dm4b.com", u"123\u13ce567890.com", kAce},
    {"xn--123457890-fzh.com", u"12345\u04317890.com", kAce},
    {"xn--123457890-fmk.com", u"12345\u05737890.com", kAce},
    {"xn--123456790-6od.com", u"1234567\u022390.com", kAce},
    {"xn--123456780-71w.com", u"12345678\u0b680.com", kAce},
    {"xn--123456789-ohw.com", u"123456789\u0b20.com", kAce},
    {"xn--123456789-tx75a.com", u"123456789\ua4f3.com", kAce},
    {"xn--ae-fsa.com", u"ae\u0153.com", kAce},
    {"xn--ce-0ia.com", u"\u00e6ce.com", kAce},
    {"xn--6ca2t.com", u"\u00e6\u0153.com", kAce},
    {"xn--y5a4n.com", u"\u04d5\u0525.com", kAce},
    {"xn--ridq5c9hnd.com", u"\u1004\u1054\u100c\u1042\u101d.com", kAce},
    {"xn--r3chp.com", u"\u0e1e\u0e23\u0e1a.com", kAce},
    {"xn--r3cjm.com", u"\u0e1f\u0e23\u0e1a.com", kAce},
    {"xn--f7cjm.com", u"\u0e9f\u0ea3\u0e9a.com", kAce},
    {"xn--f7cj9b.com", u"\u0e9f\u0eae\u0e9a.com", kAce},
    {"xn--f7cj9b5h.com", u"\u0e9f\u0eae\u0ed0\u0e9a.com", kAce},
    {"xn--11-lqi.com", u"\u0e0111.com", kAce},
    {"xn--wder-qqa.com", u"w\u00f3der.com", kAce},
    {"xn--devabeng-f0qu3f.co.in", u"deva\u0967beng\u09e7.co.in", kAce},
    {"xn--tst-bma.net", u"t\u00e9st.net", kAce},
    {"some.xn--tst-bma.net", u"some.t\u00e9st.net", kAce},
    {"xn--st-9ia.net", u"\u00e9st.net", kUnicode},
    {"some.xn--st-9ia.net", u"some.\u00e9st.net", kUnicode},
    {"xn--atst-cpa.net", u"at\u00e9st.net", kUnicode},
    {"some.xn--atst-cpa.net", u"some.at\u00e9st.net", kUnicode},
    {"xn--fo-5ja.com", u"f\u00f3o.com", kAce},
    {"xn--xample-9ua.test.net", u"\u00e9xample.test.net", kUnicode},
    {"xn--xample-9ua.test.xn--nt-bja", u"\u00e9xample.test.n\u00e9t", kAce},
    {"xn--youtue-fta.com", u"youtu\u00dfe.com", kAce},
    // Not in the table: the listed Unicode domain itself, and ASCII names,
    // which are what they say.
    {"xn--f-vgaa.com", u"f\u00f3\u00f3.com", kUnicode},
    {"www.xn--f-vgaa.com", u"www.f\u00f3\u00f3.com", kUnicode},
    {"digklmo68.com", u"digklmo68.com", kUnicode},
    {"digkimo68.com", u"digkimo68.com", kUnicode},
};

// Cases the product adds: look-alikes the table lets through, names in
// Persian and Indic scripts with joiners, where they are allowed and where
// not, and real names that must stay readable.
const HostCase kProductCases[] = {
    // Kana, Han and Bopomofo signs that read as a Latin letter or a sign,
    // beside Latin letters; the same signs among Chinese or Japanese.
    {"xn--ggle-ve1ga.com", u"g\u53e3\u53e3gle.com", kAce},
    {"xn--gogle-iz4d.com", u"g\u30edogle.com", kAce},
    {"xn--xample-vp4e.com", u"\u30a8xample.com", kAce},
    {"google.xn--comevil-6z4f.com", u"google.com\u30cbevil.com", kAce},
    {"xn--google-gg4e.com", u"google\u3078.com", kAce},
    {"xn--ab-d83a.com", u"a\u304fb.com", kAce},
    {"google.xn--comevil-304f.com", u"google.com\u30cfevil.com", kAce},
    {"xn--xample-904e.com", u"\u30e1xample.com", kAce},
    {"xn--paypa-gz4d.com", u"paypa\u30ec.com", kAce},
    {"xn--gogle-wu3d.com", u"g\u3006ogle.com", kAce},
    {"xn--examplecom-w99p.com", u"example\u516bcom.com", kAce},
    {"xn--oogle-i64d.com", u"\u3116oogle.com", kAce},
    {"xn--9ckk2d5c.jp", u"\u30ed\u30dc\u30c3\u30c8.jp", kUnicode},
    {"xn--4dkua4c.jp", u"\u30e1\u30fc\u30eb.jp", kUnicode},
    {"xn--mdk0c0b.jp", u"\u30cf\u30ed\u30fc.jp", kUnicode},
    {"xn--6or83w.jp", u"\u53e3\u5ea7.jp", kUnicode},
    {"xn--n8j9ewc.jp", u"\u3078\u3044\u308f.jp", kUnicode},
    {"xn--y8j0epb.jp", u"\u304f\u308b\u307e.jp", kUnicode},
    {"xn--5dktaw.com", u"\u30ec\u30e2\u30f3.com", kUnicode},
    {"xn--bopomofo-hj5gkalm.tw", u"bopomofo\u3105\u3106\u3107\u3108.tw", kUnicode},
    {"xn--gamer-k94d3426b.com", u"gamer\u751f\u3127.com", kUnicode},
    {"google.xn--comevil-v04f.com", u"google.com\u30ceevil.com", kAce},
    {"google.xn--comevil-zw4f.com", u"google.com\u30bdevil.com", kAce},
    {"google.xn--comevil-7t3k.com", u"google.com\u4e00evil.com", kAce},
    {"google.xn--comevil-ec5f.com", u"google.com\u30fcevil.com", kAce},
    // A slash-like Kana at a label's end beside Latin.
    {"google.xn--com-mn4b.evil.com", u"google.com\u30ce.evil.com", kAce},
    // A run of such signs reads as Latin wherever it stands in a label with
    // Latin letters ("ㄑ" as "<", "ㄥ" as "L", "コ" as "]"); a run that holds
    // any other Kana or Han is a word, and so are signs among Kana and Han
    // only.
    {"google.xn--comevil-6g5f.com", u"google.com\u3111evil.com", kAce},
    {"xn--loginsecure-515j.com", u"login\u3111secure.com", kAce},
    {"xn--googlemail-825i.com", u"google\u3125mail.com", kAce},
    {"xn--paypallogin-y44j.com", u"paypal\u30b3login.com", kAce},
    {"xn--tv-yh4aqa8q5a8cvh.jp", u"tv\u30b3\u30de\u30fc\u30b7\u30e3\u30eb.jp", kUnicode},
    {"xn--tcka7ob.jp", u"\u30b3\u30ed\u30b3\u30ed.jp", kUnicode},
    {"xn--tckue253j.jp", u"\u53e3\u30b3\u30df.jp", kUnicode},
    {"xn--ifkxb.tw", u"\u3111\u3125.tw", kUnicode},
    // At the label's start or end, alone or two together.
    {"xn--paypa-784d.com", u"paypa\u3125.com", kAce},
    {"xn--oinbase-mu4f.com", u"\u30b3oinbase.com", kAce},
    {"xn--eleven-vy4e.com", u"\u30d5eleven.com", kAce},
    {"xn--oinbase-nd2l.com", u"\u531aoinbase.com", kAce},
    {"xn--illow-ov1h.com", u"\u4e59illow.com", kAce},
    {"xn--amazo-234d.com", u"amazo\u3107.com", kAce},
    {"xn--google-vb5e.com", u"\u3111google.com", kAce},
    {"xn--google-ob5e.com", u"\u3110google.com", kAce},
    {"xn--google-8r4eqq.com", u"google\u30b3\u30ed.com", kAce},
    {"xn--apple-614d.com", u"apple\u30fc.com", kAce},
    {"xn--google-n64e.com", u"google\u30fb.com", kAce},
    // Real names of a Latin brand and a Japanese word, either way round,
    // also where the word begins with a sign of the set.
    {"xn--abc-7k4bodqhlg.jp", u"abc\u30cb\u30e5\u30fc\u30b9.jp", kUnicode},
    {"xn--ai-cj4aua2hre.jp", u"ai\u30ed\u30dc\u30c3\u30c8.jp", kUnicode},
    {"xn--ai-9i4aua2hre.jp", u"\u30ed\u30dc\u30c3\u30c8ai.jp", kUnicode},
    {"xn--tv-ig4a0g6d.jp", u"tv\u30a2\u30cb\u30e1.jp", kUnicode},
    {"xn--d-rguzcr9i.jp", u"d\u30e1\u30cb\u30e5\u30fc.jp", kUnicode},
    {"xn--j-7eu7hsc.jp", u"j\u30ea\u30fc\u30b0.jp", kUnicode},
    {"xn--usb-sp4bf2c.jp", u"usb\u30e1\u30e2\u30ea.jp", kUnicode},
    {"xn--dvd-wl4buie3c.jp", u"dvd\u30ec\u30f3\u30bf\u30eb.jp", kUnicode},
    {"xn--abc-jk4bpezi.jp", u"abc\u30b3\u30ed\u30ca.jp", kUnicode},
    {"xn--pc-ot2d62n.jp", u"pc\u5de5\u623f.jp", kUnicode},
    {"xn--sns-jk4buiz50r.jp", u"sns\u53e3\u30b3\u30df.jp", kUnicode},
    {"xn--mini-ji4gk856a.jp", u"mini\u56db\u99c6.jp", kUnicode},
    {"xn--jr-v22cq42d.jp", u"jr\u4e5d\u5dde.jp", kUnicode},
    {"xn--sbi-7k2et47w.jp", u"sbi\u8a3c\u5238.jp", kUnicode},
    {"xn--ntt-jk4b8dtg.jp", u"ntt\u30c9\u30b3\u30e2.jp", kUnicode},
    {"xn--line-yk4c3jne2c.jp", u"line\u30e2\u30d0\u30a4\u30eb.jp", kUnicode},
    {"xn--cafe-3m4c4g7kb.jp", u"cafe\u30b3\u30fc\u30d2\u30fc.jp", kUnicode},
    {"xn--air-zj4btc4cucwb6u.jp", u"\u30bd\u30d5\u30c8\u30d0\u30f3\u30afair.jp", kUnicode},
    {"xn--pro-ii4b3a1e8x.jp", u"\u30a8\u30a2\u30b3\u30f3pro.jp", kUnicode},
    // A word made only of such signs reads as Latin all the same: "ハロー"
    // reads "/\o-", "十一" "+-".
    {"xn--abc-qn4bzfpd.jp", u"abc\u30cf\u30ed\u30fc.jp", kAce},
    {"xn--abc-s18d63v.jp", u"abc\u5341\u4e00.jp", kAce},
    {"xn--mxahle.com", u"\u03b9\u03ba\u03b5\u03b1.com", kAce},
    {"xn--j1aq3d.com", u"\u043a\u0456\u0442.com", kAce},
    {"xn--n1ahe.com", u"\u0442\u043e\u0443.com", kAce},
    {"xn--b1ayv.com", u"\u0432\u043e\u0445.com", kAce},
    {"xn--apple-7nd.com", u"apple\u0335.com", kAce},
    {"xn--gthub-n4a.com", u"g\u0131thub.com", kAce},
    {"xn--gthub-n4a.com.tr", u"g\u0131thub.com.tr", kUnicode},
    {"xn--lk-gpab.tr", u"\u0131l\u0131k.tr", kUnicode},
    // Only real top-level domains of a script: "сом" is no such domain,
    // "ком" is.
    {"xn--80ak6aa92e.xn--l1adi", u"xn--80ak6aa92e.xn--l1adi", kAce},
    {"xn--80ak6aa92e.xn--j1aef", u"\u0430\u0440\u0440\u04cf\u0435.\u043a\u043e\u043c", kUnicode},
    {"xn--80aswg.xn--p1ai", u"\u0441\u0430\u0439\u0442.\u0440\u0444", kUnicode},
    // "חסד" is no top-level domain either; the spoof-check table shows it
    // decoded, as it takes any last label in Hebrew letters for one.
    {"xn--9dbq2a.xn--7dbh4a", u"\u05e7\u05d5\u05dd.xn--7dbh4a", kUnicode},
    // Persian "ها" reads "ol": readable under Arabic-script domains only.
    {"xn--mgb7d.xn--mgba3a4f16a", u"\u0647\u0627.\u0627\u06cc\u0631\u0627\u0646", kUnicode},
    {"xn--mgb7d.ir", u"\u0647\u0627.ir", kUnicode},
    {"xn--mgb7d.com", u"\u0647\u0627.com", kAce},
    // The non-joiner between letters that join across it, a joiner after a
    // virama.
    {"xn--mgbacg1m8wy53l.com", u"\u06a9\u062a\u0627\u0628\u200c\u0647\u0627.com", kUnicode},
    {"xn--mgbn2ecje63gr19l.ir", u"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.ir", kUnicode},
    {"xn--mgbacg1m8wy53l.xn--mgba3a4f16a",
     u"\u06a9\u062a\u0627\u0628\u200c\u0647\u0627.\u0627\u06cc\u0631\u0627\u0646", kUnicode},
    {"xn--ngba7ia3604a.com", u"\u0628\u064e\u200c\u064e\u0628.com", kUnicode},
    {"xn--11b2ezcw70k.in", u"\u0915\u094d\u200d\u0937.in", kUnicode},
    // These two the spoof-check table keeps in "xn--" for all joiners.
    {"xn--h2by8byc123p.in", u"\u0924\u094d\u200c\u0930\u093f.in", kUnicode},
    {"xn--11b6iy14e.in", u"\u0915\u094d\u200d.in", kUnicode},
    // Joiners out of place: after a letter that does not join to the left
    // ("ا"), at the end, in Latin, a joiner not after a virama.
    {"xn--mgbc799q.com", u"\u0627\u200c\u0628.com", kAce},
    {"xn--mgbce12cs92h.com", u"\u06a9\u062a\u0627\u0628\u200c.com", kAce},
    {"xn--ab-j1t.com", u"a\u200cb.com", kAce},
    {"xn--11b2er09f.in", u"\u0915\u200d\u0937.in", kAce},
    // Real names in their own scripts, and Latin names with marks that
    // imitate no well-known domain.
    {"xn--mnchen-3ya.de", u"m\u00fcnchen.de", kUnicode},
    {"xn--kln-sna.de", u"k\u00f6ln.de", kUnicode},
    {"xn--dsseldorf-q9a.de", u"d\u00fcsseldorf.de", kUnicode},
    {"xn--d-uga0v4h.pl", u"\u0142\u00f3d\u017a.pl", kUnicode},
    {"xn--krakw-3ta.pl", u"krak\u00f3w.pl", kUnicode},
    {"xn--gdask-y7a.pl", u"gda\u0144sk.pl", kUnicode},
    {"xn--pklad-zsa96e.cz", u"p\u0159\u00edklad.cz", kUnicode},
    {"xn--etina-gya30d.cz", u"\u010de\u0161tina.cz", kUnicode},
    {"xn--vitnam-jk8b.vn", u"vi\u1ec7tnam.vn", kUnicode},
    {"xn--hni-9ka0849a.vn", u"h\u00e0n\u1ed9i.vn", kUnicode},
    {"xn--trkiye-3ya.com.tr", u"t\u00fcrkiye.com.tr", kUnicode},
    {"xn--dr-wna5ec.com.tr", u"\u0131\u011fd\u0131r.com.tr", kUnicode},
    {"xn--r-3fa9c.dk", u"\u00e6r\u00f8.dk", kUnicode},
    {"xn--smrrebrd-64af.dk", u"sm\u00f8rrebr\u00f8d.dk", kUnicode},
    {"xn--gteborg-90a.se", u"g\u00f6teborg.se", kUnicode},
    {"xn--malm-8qa.se", u"malm\u00f6.se", kUnicode},
    {"xn--espaa-rta.es", u"espa\u00f1a.es", kUnicode},
    {"xn--corua-rta.es", u"coru\u00f1a.es", kUnicode},
    {"xn--mlaga-xqa.es", u"m\u00e1laga.es", kUnicode},
    {"xn--lyse-9oad.fr", u"\u00e9lys\u00e9e.fr", kUnicode},
    {"xn--nol-kma.fr", u"no\u00ebl.fr", kUnicode},
    {"xn--franais-xxa.fr", u"fran\u00e7ais.fr", kUnicode},
    {"xn--hxakic4aa.gr", u"\u03b5\u03bb\u03bb\u03ac\u03b4\u03b1.gr", kUnicode},
    {"xn--hxargifdar.gr", u"\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.gr", kUnicode},
    {"xn--e1afmkfd.xn--p1ai", u"\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444", kUnicode},
    {"xn--80adxhks.xn--p1ai", u"\u043c\u043e\u0441\u043a\u0432\u0430.\u0440\u0444", kUnicode},
    {"xn--h1alffa9f.xn--p1ai", u"\u0440\u043e\u0441\u0441\u0438\u044f.\u0440\u0444", kUnicode},
    {"xn--wgv71a119e.jp", u"\u65e5\u672c\u8a9e.jp", kUnicode},
    {"xn--1lqs71d.jp", u"\u6771\u4eac.jp", kUnicode},
    {"xn--3e0b707e.kr", u"\ud55c\uad6d.kr", kUnicode},
    {"xn--2i4bq6h.kr", u"\uc11c\uc6b8.kr", kUnicode},
    {"xn--fiqs8s.cn", u"\u4e2d\u56fd.cn", kUnicode},
    {"xn--1lq90i.cn", u"\u5317\u4eac.cn", kUnicode},
    {"xn--fiq228c5hs.cn", u"\u4e2d\u6587\u7f51.cn", kUnicode},
    {"xn--h2brj9c.in", u"\u092d\u093e\u0930\u0924.in", kUnicode},
    {"xn--j2bya4ch0f.in", u"\u0926\u093f\u0932\u094d\u0932\u0940.in", kUnicode},
    {"xn--j2bd4cyah0f.in", u"\u0939\u093f\u0928\u094d\u0926\u0940.in", kUnicode},
};

QString shownHost(const HostCase& c) {
  return c.shown == kUnicode ? QString::fromUtf16(c.unicode) : QString::fromLatin1(c.ace);
}

void expectShownAsTheCaseSays(const HostCase& c, const WellKnownDomains& wellKnown) {
  EXPECT_EQ(readableHost(QString::fromLatin1(c.ace), wellKnown).toStdString(), shownHost(c).toStdString());
}

TEST(BrowserAddressParserLookalikeTest, ShowsHostsAsTheSpoofCheckTableSays) {
  const WellKnownDomains testDomains(kTableTestDomains);
  for (const HostCase& c : kSpoofCheckTable) {
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, testDomains);
  }
  for (const HostCase& c : kSpoofCheckTopDomainTable) {
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, testDomains);
  }
}

TEST(BrowserAddressParserLookalikeTest, ShowsLookalikesInAceAndJoinedNamesWhereTheJoinerBelongs) {
  for (const HostCase& c : kProductCases) {
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, WellKnownDomains::shipped());
  }
}

// Names one mark or one look-alike letter away from a domain of the shipped
// list stay in "xn--" form; names of other words in the same letters, and
// every readable name of the tables above, are shown.
TEST(BrowserAddressParserLookalikeTest, ShowsNamesThatPassForAWellKnownDomainInAce) {
  const WellKnownDomains& shipped = WellKnownDomains::shipped();
  ASSERT_TRUE(shipped.loaded());
  const HostCase cases[] = {
      {"xn--oogle-v1a.com", u"\u0121oogle.com", kAce},
      {"xn--googl-fsa.com", u"googl\u00e9.com", kAce},
      {"xn--pple-4q5a.com", u"\u1ea1pple.com", kAce},
      {"xn--amazo-07a.com", u"amazo\u0144.com", kAce},
      {"xn--paypa-hj1b.com", u"paypa\u1e37.com", kAce},
      {"www.xn--googl-fsa.com", u"www.googl\u00e9.com", kAce},
      {"mail.xn--googl-fsa.co.uk", u"mail.googl\u00e9.co.uk", kAce},
      {"xn--coinbas-hya.com", u"coinbas\u00e9.com", kAce},
      {"xn--metamsk-lwa.io", u"metam\u00e1sk.io", kAce},
      {"xn--ledgr-esa.com", u"ledg\u00e9r.com", kAce},
      {"xn--wellsfarg-e7a.com", u"wellsfarg\u00f3.com", kAce},
      {"xn--chas-epa.com", u"chas\u00e9.com", kAce},
      // The most visited sites of every kind: news, weather, sport, property.
      {"xn--nytims-fva.com", u"nytim\u00e9s.com", kAce},
      {"xn--bb-5ia.co.uk", u"bb\u00e7.co.uk", kAce},
      {"news.xn--bb-5ia.com", u"news.bb\u00e7.com", kAce},
      {"xn--weathr-fva.com", u"weath\u00e9r.com", kAce},
      {"xn--esp-9ma.com", u"esp\u00f1.com", kAce},
      {"xn--wshingtonpost-3db.com", u"w\u00e1shingtonpost.com", kAce},
      {"xn--zllow-zsa.com", u"z\u00edllow.com", kAce},
      // A run of labels inside the host that reads as one, followed by a
      // name of its own; a run that reads as no listed domain is a name.
      {"xn--googl-fsa.com.evil.net", u"googl\u00e9.com.evil.net", kAce},
      {"login.xn--paypl-0qa.com.example.org", u"login.payp\u00e1l.com.example.org", kAce},
      {"www.xn--nytims-fva.com.example.co.uk", u"www.nytim\u00e9s.com.example.co.uk", kAce},
      {"xn--caf-dma.com.example.net", u"caf\u00e9.com.example.net", kUnicode},
      {"xn--mnchen-3ya.de.example.com", u"m\u00fcnchen.de.example.com", kUnicode},
      // In its own script under its own domain, but it reads "ok.ru".
      {"xn--j1ah.ru", u"\u043e\u043a.ru", kAce},
      // Under a suffix the listed name does not have: another name.
      {"xn--googl-fsa.xn--p1ai", u"googl\u00e9.\u0440\u0444", kUnicode},
      {"xn--bcher-kva.de", u"b\u00fccher.de", kUnicode},
      {"xn--mnchen-3ya.de", u"m\u00fcnchen.de", kUnicode},
      {"xn--strae-oqa.de", u"stra\u00dfe.de", kUnicode},
      {"xn--espaa-rta.com", u"espa\u00f1a.com", kUnicode},
      {"xn--trkiye-3ya.com", u"t\u00fcrkiye.com", kUnicode},
      {"xn--cole-9oa.fr", u"\u00e9cole.fr", kUnicode},
      {"xn--d1acpjx3f.xn--p1ai", u"\u044f\u043d\u0434\u0435\u043a\u0441.\u0440\u0444", kUnicode},
      {"xn--d1acpjx3f.com", u"\u044f\u043d\u0434\u0435\u043a\u0441.com", kUnicode},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, shipped);
  }
  const auto readableStaysReadable = [&shipped](const HostCase& c) {
    if (c.shown != kUnicode) return;
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, shipped);
  };
  for (const HostCase& c : kSpoofCheckTable) readableStaysReadable(c);
  for (const HostCase& c : kSpoofCheckTopDomainTable) readableStaysReadable(c);
  for (const HostCase& c : kProductCases) readableStaysReadable(c);
}

// The list file: one domain a line, comments and blank lines, any case,
// Unicode or "xn--". A list that cannot be read tells no name apart from a
// well-known one, so every label stays as it is.
TEST(BrowserAddressParserLookalikeTest, ReadsAListFileAndWithoutOneShowsNoLabelDecoded) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("domains.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "# Test domains\n\n  DigKlmo68.COM  # a comment\nxn--f-vgaa.com\r\n\xc3\xa9t\xc3\xa9.fr\nlocalhost\n");
  file.close();
  const WellKnownDomains list = WellKnownDomains::fromFile(path);
  ASSERT_TRUE(list.loaded());
  EXPECT_EQ(list.size(), 3);
  const HostCase cases[] = {
      {"xn--igklmo68-kcb.com", u"\u0111igklmo68.com", kAce},
      {"xn--fo-5ja.com", u"f\u00f3o.com", kAce},
      {"xn--f-vgaa.com", u"f\u00f3\u00f3.com", kUnicode},
      {"xn--t-9fab.fr", u"\u00e9t\u00e9.fr", kUnicode},
      {"xn--t-9fa.fr", u"\u00e9t.fr", kUnicode},
      {"xn--te-9ia.fr", u"\u00e9te.fr", kAce},
      {"xn--bcher-kva.de", u"b\u00fccher.de", kUnicode},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, list);
  }

  const WellKnownDomains missing = WellKnownDomains::fromFile(dir.filePath(QStringLiteral("none.txt")));
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(readableHost(QStringLiteral("www.xn--bcher-kva.de"), missing).toStdString(),
            "www.xn--bcher-kva.de");
  EXPECT_EQ(readableHost(QStringLiteral("www.example.com"), missing).toStdString(), "www.example.com");
}

// A skeleton that cannot be made, of a host or of a listed domain, tells no
// name apart from a well-known one either.
std::optional<QString> skeletonOfAsciiOnly(const QString& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
  return ascii ? std::optional<QString>(text) : std::nullopt;
}

TEST(BrowserAddressParserLookalikeTest, WithoutASkeletonShowsTheHostInAce) {
  const WellKnownDomains list({QStringLiteral("example.com")}, &skeletonOfAsciiOnly);
  ASSERT_TRUE(list.loaded());
  const HostCase cases[] = {
      {"xn--e1afmkfd.xn--p1ai", u"\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444", kAce},
      {"www.xn--smrrebrd-64af.dk", u"www.sm\u00f8rrebr\u00f8d.dk", kAce},
      // Marks come off before the skeleton is asked for.
      {"xn--bcher-kva.de", u"b\u00fccher.de", kUnicode},
      {"www.example.com", u"www.example.com", kUnicode},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.ace);
    expectShownAsTheCaseSays(c, list);
  }
  EXPECT_FALSE(WellKnownDomains({QStringLiteral("\u00e6r\u00f8.dk")}, &skeletonOfAsciiOnly).loaded());
}

// The shipped list: the most visited sites of every kind, each once, each a
// lower-case name of two labels or more.
TEST(BrowserAddressParserLookalikeTest, TheShippedListHoldsTheMostVisitedSitesOnceEach) {
  QFile file(QStringLiteral(":/quenvex/well_known_domains.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QRegularExpression label(QStringLiteral("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"));
  QSet<QString> domains;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const QString domain = line.section(u'#', 0, 0).trimmed();
    if (domain.isEmpty()) continue;
    SCOPED_TRACE(domain.toStdString());
    EXPECT_FALSE(domains.contains(domain));
    domains.insert(domain);
    const QStringList labels = domain.split(u'.');
    EXPECT_GE(labels.size(), 2);
    for (const QString& part : labels) EXPECT_TRUE(label.match(part).hasMatch());
  }
  EXPECT_GE(domains.size(), 1000);
  EXPECT_EQ(WellKnownDomains::shipped().size(), domains.size());
  const char* const mostVisited[] = {
      "nytimes.com", "washingtonpost.com", "theguardian.com", "bbc.co.uk",      "bbc.com",    "cnn.com",
      "foxnews.com", "espn.com",           "weather.com",     "imgur.com",      "indeed.com", "zillow.com",
      "cnbc.com",    "forbes.com",         "bloomberg.com",   "reuters.com",    "wsj.com",    "usatoday.com",
      "nbcnews.com", "cbsnews.com",        "huffpost.com",    "dailymail.co.uk"};
  for (const char* site : mostVisited) {
    EXPECT_TRUE(domains.contains(QString::fromLatin1(site))) << site;
  }
}

// The bar shows the host as the case says, and the text it shows, typed
// back, opens the same URL.
TEST(BrowserAddressParserLookalikeTest, TheBarShowsTheHostSoAndItOpensTheSameUrl) {
  const BrowserAddressParser parser;
  const auto check = [&parser](const HostCase& c) {
    const QString ace = QString::fromLatin1(c.ace);
    const QUrl opened(QStringLiteral("https://") + ace + QStringLiteral("/a?b#c"));
    // A case that is no valid host name makes no such URL.
    if (!opened.isValid() || opened.host(QUrl::FullyEncoded) != ace) return;
    SCOPED_TRACE(c.ace);
    const QString host = c.shown == kUnicode ? QString::fromUtf16(c.unicode) : ace;
    const QString shown = BrowserAddressParser::addressText(opened);
    EXPECT_EQ(shown.toStdString(),
              (QStringLiteral("https://") + host + QStringLiteral("/a?b#c")).toStdString());
    EXPECT_EQ(parser.parse(shown), opened);
  };
  for (const HostCase& c : kSpoofCheckTable) check(c);
  for (const HostCase& c : kProductCases) check(c);
}

}  // namespace
}  // namespace quenvex::app
