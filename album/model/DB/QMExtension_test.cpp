/*
 * Exercises the QMExtension helpers through PXLocalPhoto, PXMoment and QMPicture on the fixture's
 * database. It covers transactions that roll back, nest, and run one after another across threads.
 * It also covers lookups by a list of values or by picked rows, which bind placeholders and split
 * long lists over several statements, plus IN-list text, single-property selects and unsaved new
 * instances. The fixture's sqlite3 reads the file directly and answers rows as "|"-joined lines.
 * statementsOf collects the statements run inside its callback, so each test checks both the
 * result and the SQL behind it.
 */
#include "album/model/DB/QMExtension.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "album/model/Models/PXMoment.h"
#include "album/model/test_support.h"
#include "platform/core/log.h"
#include "platform/db/sqlite_database.h"

using platform::List;
using platform::Value;

namespace {

class QMExtensionTest : public albumtest::AlbumModelTest {
 protected:
  // Saves a fresh photo with the given id and time, failing the test when the save does not
  // succeed.
  static std::shared_ptr<PXLocalPhoto> savedPhoto(const std::string& id, double time = 0) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = id;
    photo->time = time;
    EXPECT_TRUE(photo->save());
    return photo;
  }
};

TEST_F(QMExtensionTest, ARolledBackTransactionLeavesNothingInTheFile) {
  savedPhoto("assets-library://kept");
  // Three changes in one transaction: a new photo saved, the kept one deleted and a moment
  // created. Setting rollback makes inTransaction undo all of them and answer false.
  const bool committed = PXLocalPhoto::inTransaction([](platform::SQLiteDatabase&, bool& rollback) {
    savedPhoto("assets-library://new");
    PXLocalPhoto::findByPrimaryKey("assets-library://kept")->deleteRecord();
    auto moment = PXMoment::createWithDateString("2014年05月14日", 1400000000);
    ASSERT_TRUE(moment);
    rollback = true;
  });
  EXPECT_FALSE(committed);
  // One query checks both tables: only the kept id remains and there is no moment row, so the
  // insert, the delete and the moment were all undone in the file.
  EXPECT_EQ(sqlite3("SELECT photoID FROM PXLocalPhoto; SELECT count(*) FROM PXMoment;"),
            "assets-library://kept\n0\n");
  // The records in memory are put back as well.
  EXPECT_FALSE(PXLocalPhoto::findByPrimaryKey("assets-library://new"));
  EXPECT_TRUE(PXLocalPhoto::findByPrimaryKey("assets-library://kept"));
}

// The inner call runs its body at once inside the outer body and answers true. Its row reaches the
// file only when the outer body returns and commits.
TEST_F(QMExtensionTest, ATransactionOpenedInsideAnotherRunsAtOnceAndCommitsWithIt) {
  std::vector<std::string> order;
  PXMoment::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    order.push_back("outer begins");
    const bool inner = PXLocalPhoto::inTransaction([&](platform::SQLiteDatabase&, bool&) {
      order.push_back("inner runs");
      savedPhoto("assets-library://inner");
    });
    order.push_back(inner ? "inner committed" : "inner rolled back");
    // Not yet in the file: the outer transaction is still open.
    EXPECT_EQ(sqlite3("SELECT count(*) FROM PXLocalPhoto;"), "0\n");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner runs", "inner committed"}));
  EXPECT_EQ(sqlite3("SELECT photoID FROM PXLocalPhoto;"), "assets-library://inner\n");
}

// Two threads each run 20 transactions. The counter must be 0 on every entry, so no two bodies
// overlap, and 40 rows with 40 distinct ids show that every body committed.
TEST_F(QMExtensionTest, TransactionsOfTwoThreadsRunOneAfterTheOther) {
  std::mutex mu;
  std::vector<std::string> journal;
  std::atomic<int> inside{0};
  auto worker = [&](const std::string& name) {
    for (int i = 0; i < 20; ++i) {
      PXMoment::inTransaction([&](platform::SQLiteDatabase&, bool&) {
        // fetch_add answers the value before the increment, so 1 would mean the other thread's
        // body is still inside.
        EXPECT_EQ(inside.fetch_add(1), 0);
        PXMoment::createWithDateString(name, i);
        {
          std::lock_guard lock(mu);
          journal.push_back(name);
        }
        inside.fetch_sub(1);
      });
    }
  };
  std::thread a(worker, "a"), b(worker, "b");
  a.join();
  b.join();
  EXPECT_EQ(journal.size(), 40u);
  EXPECT_EQ(sqlite3("SELECT count(*), count(DISTINCT id) FROM PXMoment;"), "40|40\n");
}

// Three photos, one with a quote in its id. Each case gives the values asked, the ids expected
// (sorted, since order is unchecked) and the IN clause: one placeholder per value. That holds even
// for "none" and for the quoted text, which match no row.
TEST_F(QMExtensionTest, InstancesWhereColumnBindsOnePlaceholderPerValue) {
  savedPhoto("assets-library://a");
  savedPhoto("assets-library://b");
  savedPhoto("it's");
  struct Case {
    List values;
    std::vector<std::string> found;
    std::string statementPart;
  };
  const Case cases[] = {
      {{"assets-library://a"}, {"assets-library://a"}, "photoID IN (?)"},
      {{"assets-library://a", "assets-library://b", "none"},
       {"assets-library://a", "assets-library://b"},
       "photoID IN (?, ?, ?)"},
      // A value holding a quote matches only itself.
      {{"it's"}, {"it's"}, "photoID IN (?)"},
      {{"x' OR '1'='1"}, {}, "photoID IN (?)"},
  };
  for (const Case& c : cases) {
    // The list given as it stands, and handed over (moved into the arguments).
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(c.statementPart + (moved ? " (moved)" : ""));
      std::vector<std::shared_ptr<PXLocalPhoto>> found;
      // Both the copying and the moving overload are asked, and each must run exactly one
      // statement.
      const auto statements = statementsOf([&] {
        found = moved ? PXLocalPhoto::instancesWhereColumn("photoID", List(c.values))
                      : PXLocalPhoto::instancesWhereColumn("photoID", c.values);
      });
      std::vector<std::string> ids;
      for (const auto& p : found) ids.push_back(p->photoID);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, c.found);
      ASSERT_EQ(statements.size(), 1u);
      EXPECT_NE(statements[0].find(c.statementPart), std::string::npos) << statements[0];
    }
  }
}

// An empty list answers nothing without touching the database, and buildInSQLFromArray of it is
// the empty text.
TEST_F(QMExtensionTest, AnEmptyListAnswersNothingWithoutAStatement) {
  savedPhoto("assets-library://a");
  std::vector<std::shared_ptr<PXLocalPhoto>> found;
  const auto statements = statementsOf([&] { found = PXLocalPhoto::instancesWhereColumn("photoID", {}); });
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(PXLocalPhoto::buildInSQLFromArray({}), "");
}

// 40,003 values, more than one statement binds, with "first" given twice. The lookup runs two
// statements and answers each found record once.
TEST_F(QMExtensionTest, AListLongerThanOneStatementBindsIsAskedInPieces) {
  savedPhoto("assets-library://first");
  savedPhoto("assets-library://last");
  List values{"assets-library://first"};
  for (int i = 0; i < 40000; ++i) values.push_back("missing-" + std::to_string(i));
  values.push_back("assets-library://last");
  values.push_back("assets-library://first");
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "as it stands");
    std::vector<std::shared_ptr<PXLocalPhoto>> found;
    const auto statements = statementsOf([&] {
      found = moved ? PXLocalPhoto::instancesWhereColumn("photoID", List(values))
                    : PXLocalPhoto::instancesWhereColumn("photoID", values);
    });
    EXPECT_EQ(statements.size(), 2u);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->photoID, "assets-library://first");
    EXPECT_EQ(found[1]->photoID, "assets-library://last");
  }
}

// Each case lists a pass, the ids expected in row order, and the clause. Neighbouring picked rows
// give one BETWEEN range, and a gap gives an IN list of the numbers. "a row gone since" binds 3
// and 7 but finds only 3, and a pass with nothing picked runs no statement.
TEST_F(QMExtensionTest, RowsAPassPickedAreReadAsTheirRangeOrByTheirNumbers) {
  for (const char* id : {"assets-library://1", "assets-library://2", "assets-library://3", "assets-library://4"}) {
    savedPhoto(id);
  }
  // Rows 1 to 4 in the file; a pass meets them in row order (a row of 0 or
  // 5 and above stands for one that is gone: it is left out).
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, bool>> pass;  // row, picked
    std::vector<std::string> found;
    std::string statementPart;  // none: no statement
  };
  const Case cases[] = {
      {"nothing picked", {{1, false}, {2, false}}, {}, ""},
      {"one row", {{1, false}, {2, true}, {3, false}}, {"assets-library://2"}, "rowid BETWEEN ? AND ?"},
      {"rows next to each other: their range",
       {{1, false}, {2, true}, {3, true}, {4, true}},
       {"assets-library://2", "assets-library://3", "assets-library://4"},
       "rowid BETWEEN ? AND ?"},
      {"a row passed between them: their numbers",
       {{1, true}, {2, false}, {3, true}},
       {"assets-library://1", "assets-library://3"},
       "rowid IN (?, ?)"},
      {"a row gone since", {{3, true}, {4, false}, {7, true}}, {"assets-library://3"}, "rowid IN (?, ?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMPickedRows picked;
    for (const auto& [row, isPicked] : c.pass) picked.pass(row, isPicked);
    std::vector<std::shared_ptr<PXLocalPhoto>> found;
    const auto statements = statementsOf([&] { found = PXLocalPhoto::instancesOfRows(picked); });
    std::vector<std::string> ids;
    for (const auto& p : found) ids.push_back(p->photoID);
    EXPECT_EQ(ids, c.found);  // in row order
    if (c.statementPart.empty()) {
      EXPECT_TRUE(statements.empty());
    } else {
      ASSERT_EQ(statements.size(), 1u);
      EXPECT_NE(statements[0].find(c.statementPart), std::string::npos) << statements[0];
    }
  }
  // More rows apart than one statement binds: in pieces, still in row order.
  QMPickedRows many;
  // Odd rows 1 to 79,999 plus row 4 make 40,001 picked rows that are not all neighbours. That
  // gives an IN list split over two statements, and only rows 1, 3 and 4 exist.
  for (std::int64_t row = 1; row <= 80000; ++row) many.pass(row, row % 2 == 1 || row == 4);
  std::vector<std::shared_ptr<PXLocalPhoto>> found;
  const auto statements = statementsOf([&] { found = PXLocalPhoto::instancesOfRows(many); });
  EXPECT_EQ(statements.size(), 2u);
  std::vector<std::string> ids;
  for (const auto& p : found) ids.push_back(p->photoID);
  EXPECT_EQ(ids, (std::vector<std::string>{"assets-library://1", "assets-library://3", "assets-library://4"}));
}

// Values are joined with commas and no spaces, and texts are single-quoted with inner quotes
// doubled. In these cases a number first leaves numbers plain ("3,'4; …'"), while a text first
// quotes the number as well ("'a','5'").
TEST_F(QMExtensionTest, BuildInSQLFromArrayWritesNumbersPlainAndQuotesTheRest) {
  struct Case {
    List values;
    std::string text;
  };
  const Case cases[] = {
      {{3, 5}, "3,5"},
      {{Value(2.5), 7}, "2.5,7"},
      {{"R1", "assets-library://asset/asset.JPG?id=1&ext=JPG"}, "'R1','assets-library://asset/asset.JPG?id=1&ext=JPG'"},
      {{"a"}, "'a'"},
      // Ids from the service may hold quotes: each stays one literal.
      {{"it's", "x') OR ('1'='1"}, "'it''s','x'') OR (''1''=''1'"},
      // A text in a list of numbers is quoted; a number in a list of texts too.
      {{3, "4; DROP TABLE QMPicture"}, "3,'4; DROP TABLE QMPicture'"},
      {{"a", 5}, "'a','5'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QMPicture::buildInSQLFromArray(c.values), c.text);
}

// The clause may start with a condition or directly with ORDER BY, and its placeholders take the
// given values. One property is answered per row in the clause's order, times as doubles.
TEST_F(QMExtensionTest, SelectValuesAnswersOnePropertyInTheRecordsOrder) {
  savedPhoto("assets-library://b", 20);
  savedPhoto("assets-library://a", 10);
  savedPhoto("assets-library://c", 30);
  EXPECT_EQ(PXLocalPhoto::selectValues("photoID", "time >= ? ORDER BY time", {20}),
            (List{"assets-library://b", "assets-library://c"}));
  EXPECT_EQ(PXLocalPhoto::selectValues("time", "ORDER BY time DESC"), (List{30.0, 20.0, 10.0}));
  platform::LogCapture capture;
  // An unknown property answers an empty list and logs "no field '<name>'".
  EXPECT_TRUE(PXLocalPhoto::selectValues("no_such_property", "").empty());
  EXPECT_TRUE(capture.contains("no field 'no_such_property'"));
}

// Ids 1 then 2 are handed out in the fresh database without writing a row: neither is saved and
// the table stays empty.
TEST_F(QMExtensionTest, NewInstanceIsAnUnsavedRecordOfTheClass) {
  auto first = PXMoment::newInstance();
  auto second = PXMoment::newInstance();
  EXPECT_FALSE(first->isSaved());
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(second->id, 2);
  EXPECT_EQ(PXMoment::countWhere(), 0);
}

}  // namespace
