// The aliases a folder's names get: pinned for a folder whose long names
// clash in every way they can, so that the names a user has seen (and
// typed into the program) stay what they were.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "dos_fixture.h"

namespace {

// Fills a folder with names that clash and reads their aliases back through an ordinary search, so
// the tests see what a calling program would see. A test can change the folder after one listing
// and compare a second listing with the first.
class DosAliases : public DosTest {
protected:
    // Every host name below C:'s root with the DOS name the search gives
    // it, "host=DOS" a line, in the order of the search (the host names'
    // byte order).
    std::string listing() {
        // The two lists are joined only by position, so they must hold the same entries in the
        // same order. An alias alone does not tell its host name: NOTES~1.TXT could belong to
        // Notes.txt or to notes.txt.
        std::vector<std::string> hosts = host_names();
        // Both bits are needed. Without the hidden one .profile and .bashrc.old would be missing,
        // without the directory one My Documents and my documents would be, and the lists would no
        // longer match entry for entry.
        std::vector<std::string> dos = names("*.*", DOS_ATTR_HIDDEN | DOS_ATTR_DIRECTORY);
        std::string out;
        // Guards the loop below, which indexes dos by the positions of hosts.
        if (hosts.size() != dos.size()) return "counts differ";
        for (size_t i = 0; i < hosts.size(); ++i) out += hosts[i] + "=" + dos[i] + "\n";
        return out;
    }

    // Needs a host file system that tells case apart: NOTES.TXT, Notes.txt and notes.txt have to
    // be three files, or the pinned list cannot hold.
    void make_clashing_folder() {
        char name[32];
        // Zero padding makes byte order the same as number order, so the numbers climb with i. 000
        // to 008 take LONGNA~1 to ~9, 009 and 010 take LONGN~10 and ~11, and 011 takes ~13 because
        // LONGN~12.TXT is a file's own name. From there the number is i + 2: 097 takes LONGN~99
        // and 098 takes LONG~100.
        for (int i = 0; i < 120; ++i) {
            std::snprintf(name, sizeof name, "longname-%03d.txt", i);
            m.write_file(name, "");
        }
        // These start with LONGNB, so 00 to 08 have ~1 to ~9 of their own. With two digits only
        // LONGN is left, where 10 to 99 are all in use, and with three only LONG, where the first
        // row ends at ~121. So 09 gets LONG~122 and 11 gets LONG~124.
        for (int i = 0; i < 12; ++i) {
            std::snprintf(name, sizeof name, "longnbxx-%02d.txt", i);
            m.write_file(name, "");
        }
        // A name that already fits goes ahead of made aliases: mynote~1.txt is MYNOTE~1.TXT
        // although My Notes.txt sorts before it and has to take ~2. Of names that differ only in
        // case, the first in byte order gets the plain form: NOTES.TXT stays and Notes.txt becomes
        // NOTES~1.TXT. Numbers are counted per extension, so both archive files have ~1.
        for (const char* n : {"LONGN~12.TXT", "NOTES.TXT", "notes.txt", "Notes.txt", ".profile", ".bashrc.old", "+++.txt",
                              "archive.tar.gz", "archive.tar.bz2", "README", "readme", "caf\xC3\xA9 menu.txt", "x.html",
                              "a.b.c.d", "trail.", "my notes.txt", "My Notes.txt", "mynote~1.txt"})
            m.write_file(n, "");
        make_dir("My Documents");
        make_dir("my documents");
    }
};

// The names this folder's entries go by, as users have seen them:
// "host=DOS", in the host names' byte order.
const std::vector<std::string> PINNED = {
    "+++.txt=_~1.TXT", ".bashrc.old=BASHRC~1.OLD", ".profile=PROFIL~1", "LONGN~12.TXT=LONGN~12.TXT",
    "My Documents=MYDOCU~1", "My Notes.txt=MYNOTE~2.TXT", "NOTES.TXT=NOTES.TXT", "Notes.txt=NOTES~1.TXT",
    "README=README", "a.b.c.d=ABC~1.D", "archive.tar.bz2=ARCHIV~1.BZ2", "archive.tar.gz=ARCHIV~1.GZ",
    "caf\xC3\xA9 menu.txt=CAFMEN~1.TXT", "longname-000.txt=LONGNA~1.TXT", "longname-001.txt=LONGNA~2.TXT",
    "longname-002.txt=LONGNA~3.TXT", "longname-003.txt=LONGNA~4.TXT", "longname-004.txt=LONGNA~5.TXT",
    "longname-005.txt=LONGNA~6.TXT", "longname-006.txt=LONGNA~7.TXT", "longname-007.txt=LONGNA~8.TXT",
    "longname-008.txt=LONGNA~9.TXT", "longname-009.txt=LONGN~10.TXT", "longname-010.txt=LONGN~11.TXT",
    "longname-011.txt=LONGN~13.TXT", "longname-012.txt=LONGN~14.TXT", "longname-013.txt=LONGN~15.TXT",
    "longname-014.txt=LONGN~16.TXT", "longname-015.txt=LONGN~17.TXT", "longname-016.txt=LONGN~18.TXT",
    "longname-017.txt=LONGN~19.TXT", "longname-018.txt=LONGN~20.TXT", "longname-019.txt=LONGN~21.TXT",
    "longname-020.txt=LONGN~22.TXT", "longname-021.txt=LONGN~23.TXT", "longname-022.txt=LONGN~24.TXT",
    "longname-023.txt=LONGN~25.TXT", "longname-024.txt=LONGN~26.TXT", "longname-025.txt=LONGN~27.TXT",
    "longname-026.txt=LONGN~28.TXT", "longname-027.txt=LONGN~29.TXT", "longname-028.txt=LONGN~30.TXT",
    "longname-029.txt=LONGN~31.TXT", "longname-030.txt=LONGN~32.TXT", "longname-031.txt=LONGN~33.TXT",
    "longname-032.txt=LONGN~34.TXT", "longname-033.txt=LONGN~35.TXT", "longname-034.txt=LONGN~36.TXT",
    "longname-035.txt=LONGN~37.TXT", "longname-036.txt=LONGN~38.TXT", "longname-037.txt=LONGN~39.TXT",
    "longname-038.txt=LONGN~40.TXT", "longname-039.txt=LONGN~41.TXT", "longname-040.txt=LONGN~42.TXT",
    "longname-041.txt=LONGN~43.TXT", "longname-042.txt=LONGN~44.TXT", "longname-043.txt=LONGN~45.TXT",
    "longname-044.txt=LONGN~46.TXT", "longname-045.txt=LONGN~47.TXT", "longname-046.txt=LONGN~48.TXT",
    "longname-047.txt=LONGN~49.TXT", "longname-048.txt=LONGN~50.TXT", "longname-049.txt=LONGN~51.TXT",
    "longname-050.txt=LONGN~52.TXT", "longname-051.txt=LONGN~53.TXT", "longname-052.txt=LONGN~54.TXT",
    "longname-053.txt=LONGN~55.TXT", "longname-054.txt=LONGN~56.TXT", "longname-055.txt=LONGN~57.TXT",
    "longname-056.txt=LONGN~58.TXT", "longname-057.txt=LONGN~59.TXT", "longname-058.txt=LONGN~60.TXT",
    "longname-059.txt=LONGN~61.TXT", "longname-060.txt=LONGN~62.TXT", "longname-061.txt=LONGN~63.TXT",
    "longname-062.txt=LONGN~64.TXT", "longname-063.txt=LONGN~65.TXT", "longname-064.txt=LONGN~66.TXT",
    "longname-065.txt=LONGN~67.TXT", "longname-066.txt=LONGN~68.TXT", "longname-067.txt=LONGN~69.TXT",
    "longname-068.txt=LONGN~70.TXT", "longname-069.txt=LONGN~71.TXT", "longname-070.txt=LONGN~72.TXT",
    "longname-071.txt=LONGN~73.TXT", "longname-072.txt=LONGN~74.TXT", "longname-073.txt=LONGN~75.TXT",
    "longname-074.txt=LONGN~76.TXT", "longname-075.txt=LONGN~77.TXT", "longname-076.txt=LONGN~78.TXT",
    "longname-077.txt=LONGN~79.TXT", "longname-078.txt=LONGN~80.TXT", "longname-079.txt=LONGN~81.TXT",
    "longname-080.txt=LONGN~82.TXT", "longname-081.txt=LONGN~83.TXT", "longname-082.txt=LONGN~84.TXT",
    "longname-083.txt=LONGN~85.TXT", "longname-084.txt=LONGN~86.TXT", "longname-085.txt=LONGN~87.TXT",
    "longname-086.txt=LONGN~88.TXT", "longname-087.txt=LONGN~89.TXT", "longname-088.txt=LONGN~90.TXT",
    "longname-089.txt=LONGN~91.TXT", "longname-090.txt=LONGN~92.TXT", "longname-091.txt=LONGN~93.TXT",
    "longname-092.txt=LONGN~94.TXT", "longname-093.txt=LONGN~95.TXT", "longname-094.txt=LONGN~96.TXT",
    "longname-095.txt=LONGN~97.TXT", "longname-096.txt=LONGN~98.TXT", "longname-097.txt=LONGN~99.TXT",
    "longname-098.txt=LONG~100.TXT", "longname-099.txt=LONG~101.TXT", "longname-100.txt=LONG~102.TXT",
    "longname-101.txt=LONG~103.TXT", "longname-102.txt=LONG~104.TXT", "longname-103.txt=LONG~105.TXT",
    "longname-104.txt=LONG~106.TXT", "longname-105.txt=LONG~107.TXT", "longname-106.txt=LONG~108.TXT",
    "longname-107.txt=LONG~109.TXT", "longname-108.txt=LONG~110.TXT", "longname-109.txt=LONG~111.TXT",
    "longname-110.txt=LONG~112.TXT", "longname-111.txt=LONG~113.TXT", "longname-112.txt=LONG~114.TXT",
    "longname-113.txt=LONG~115.TXT", "longname-114.txt=LONG~116.TXT", "longname-115.txt=LONG~117.TXT",
    "longname-116.txt=LONG~118.TXT", "longname-117.txt=LONG~119.TXT", "longname-118.txt=LONG~120.TXT",
    "longname-119.txt=LONG~121.TXT", "longnbxx-00.txt=LONGNB~1.TXT", "longnbxx-01.txt=LONGNB~2.TXT",
    "longnbxx-02.txt=LONGNB~3.TXT", "longnbxx-03.txt=LONGNB~4.TXT", "longnbxx-04.txt=LONGNB~5.TXT",
    "longnbxx-05.txt=LONGNB~6.TXT", "longnbxx-06.txt=LONGNB~7.TXT", "longnbxx-07.txt=LONGNB~8.TXT",
    "longnbxx-08.txt=LONGNB~9.TXT", "longnbxx-09.txt=LONG~122.TXT", "longnbxx-10.txt=LONG~123.TXT",
    "longnbxx-11.txt=LONG~124.TXT", "my documents=MYDOCU~2", "my notes.txt=MYNOTE~3.TXT",
    "mynote~1.txt=MYNOTE~1.TXT", "notes.txt=NOTES~2.TXT", "readme=README~1", "trail.=TRAIL~1",
    "x.html=X~1.HTM"
};

// Cuts a listing into one string a line, without the newline, so that it can be compared with
// PINNED entry by entry. Empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
    }
    return out;
}

}  // namespace

TEST_F(DosAliases, AFolderOfClashingNamesKeepsItsAliases) {
    make_clashing_folder();
    // This listing also prepares the second half: the aliases it hands out are the ones that must
    // survive the changes below.
    EXPECT_EQ(lines_of(listing()), PINNED);

    // Names gone and new: the ones that stay keep theirs, the new ones
    // never take an alias that named a gone one this run.
    std::filesystem::remove(m.c_path("longname-005.txt"));
    std::filesystem::remove(m.c_path("notes.txt"));
    m.write_file("longname-121.txt", "");
    // Written after longname-121.txt but sorted before it, so it takes LONG~125 and the other
    // LONG~126: new names are numbered in byte order, not in the order they were made.
    m.write_file("longname-005x.txt", "");
    // The inner dot drops out of the stem, so NOTESTXT is cut to NOTEST and starts a row of its
    // own at ~1.
    m.write_file("notes.txt.bak", "");
    std::vector<std::string> want = PINNED;
    // The whole "host=DOS" text has to match an entry of PINNED; std::erase removes nothing,
    // without a word, when it does not.
    std::erase(want, "longname-005.txt=LONGNA~6.TXT");
    std::erase(want, "notes.txt=NOTES~2.TXT");
    for (const char* added : {"longname-005x.txt=LONG~125.TXT", "longname-121.txt=LONG~126.TXT",
                              "notes.txt.bak=NOTEST~1.BAK"})
        want.push_back(added);
    // Puts the added lines where the search will give them, such as longname-005x.txt between 004
    // and 006. Sorting whole lines gives the host names' order here because no host name in the
    // list is the beginning of another.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines_of(listing()), want);
}

// A row of one stem past every point where the number takes a letter of
// the stem (~9 to ~10, ~99 to ~100, ~999 to ~1000), around names that fit
// and hold a number of the row, and a second row that meets the first
// once both are cut to MAI.
TEST_F(DosAliases, ALongRowOfOneStemKeepsItsNumbers) {
    char name[32];
    // Cut to six letters, the first 1000 names begin with MAIL-0 and the last 100 with MAIL-1,
    // which makes the two rows.
    for (int i = 0; i < 1100; ++i) {
        std::snprintf(name, sizeof name, "mail-%04d.eml", i);
        m.write_file(name, "");
    }
    // Takes a number out of the middle of the row: mail-0498 gets MAIL~499 and mail-0499 gets
    // MAIL~501.
    m.write_file("MAIL~500.EML", "");
    // Takes the first four-digit number, so mail-0998 gets MAI~1001. The second row has ~1 to ~9
    // to itself, then finds the two- and three-digit numbers used up and goes on with mail-1009 at
    // MAI~1003; 90 names later mail-1099 has MAI~1093.
    m.write_file("MAI~1000.EML", "");
    std::vector<std::string> got = lines_of(listing());
    for (const char* pinned :
         {"MAIL~500.EML=MAIL~500.EML", "MAI~1000.EML=MAI~1000.EML", "mail-0000.eml=MAIL-0~1.EML",
          "mail-0008.eml=MAIL-0~9.EML", "mail-0009.eml=MAIL-~10.EML", "mail-0098.eml=MAIL-~99.EML",
          "mail-0099.eml=MAIL~100.EML", "mail-0498.eml=MAIL~499.EML", "mail-0499.eml=MAIL~501.EML",
          "mail-0997.eml=MAIL~999.EML", "mail-0998.eml=MAI~1001.EML", "mail-0999.eml=MAI~1002.EML",
          "mail-1000.eml=MAIL-1~1.EML", "mail-1008.eml=MAIL-1~9.EML", "mail-1009.eml=MAI~1003.EML",
          "mail-1099.eml=MAI~1093.EML"}) {
        // ADD_FAILURE does not end the loop, so one run reports every pinned line that is missing.
        if (std::find(got.begin(), got.end(), pinned) == got.end()) ADD_FAILURE() << pinned << " is not listed";
    }
}
