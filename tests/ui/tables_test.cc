// The Tables window: a click on an entry hides it and raises selectitem;
// anything else leaves it open.
#include "ui/tables.h"

#include <gtest/gtest.h>

namespace quovera::ui {
namespace {

TEST(TablesTest, AClickOnAnEntryHidesTheWindowThenRaisesSelectitem) {
  Tables tables;
  tables.List1.AddItem("prices");
  tables.List1.AddItem("a\"b; c");
  int raised = 0;
  bool hidden_when_raised = false;
  tables.selectitem = [&] {
    ++raised;
    hidden_when_raised = tables.Closed();
  };
  EXPECT_EQ(tables.Fields()[0].choices, (std::vector<std::string>{"prices", "a\"b; c"}));
  EXPECT_FALSE(tables.SetField("Table :", "missing"));
  EXPECT_FALSE(tables.SetField("Other :", "prices"));
  tables.List1_Click(2);
  EXPECT_EQ(raised, 0);
  EXPECT_FALSE(tables.Closed());

  EXPECT_TRUE(tables.SetField("Table :", "a\"b; c"));
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(hidden_when_raised);
  EXPECT_EQ(tables.List1.Text, "a\"b; c");
}

}  // namespace
}  // namespace quovera::ui
