/*
 * Builds small grids of nodes, some with holes, and checks the links between neighbours, the
 * routes found over them, nearest and random node choice, named collections and node removal.
 * Slots are given as row and column, and with spacing 1 the column is x and the row is y. Links
 * are laid when the net is built, and the route searches then follow them, so a hole made at build
 * time and a node removed later give different routes. Random choices are repeated by seeding the
 * generator again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "NetFixtures.h"
#include "RecordingDebugSink.h"
#include "Utils/Log.h"
#include "platform/CRT.h"
#include "common/TempFolders.h"

namespace {
class RegularNetTest : public pelagor::test::PelagorTest {};

TEST_F(RegularNetTest, AFullThreeByThreeGridLinksEveryNeighbourWithCostsFromTheTargetsLinkCount) {
    RegularNet net;
    BuildNet(net, 3, 3);
    NetNode *corner = net.GetNode(0, 0), *edge = net.GetNode(0, 1), *centre = net.GetNode(1, 1);
    EXPECT_EQ(3u, corner->GetLinkCount());
    EXPECT_EQ(5u, edge->GetLinkCount());
    EXPECT_EQ(8u, centre->GetLinkCount());
    // From a corner: two edge nodes (5 links: cost 4), then the centre (8 links: cost 1).
    EXPECT_EQ(net.GetNode(0, 1), corner->GetLink(0).target);
    EXPECT_EQ(net.GetNode(1, 0), corner->GetLink(1).target);
    EXPECT_EQ(centre, corner->GetLink(2).target);
    // The cost is 9 less the target's own link count, so poorly connected nodes cost more to
    // enter: 9 - 5 = 4 for an edge node and 9 - 8 = 1 for the centre.
    EXPECT_FLOAT_EQ(4.f, corner->GetLink(0).cost);
    EXPECT_FLOAT_EQ(1.f, corner->GetLink(2).cost);
    for (unsigned i = 0; i < 8; ++i) {
        const NetLink link = centre->GetLink(i);
        // Corners have 3 links and cost 6, while edge nodes have 5 and cost 4.
        EXPECT_FLOAT_EQ(link.target->GetLinkCount() == 3 ? 6.f : 4.f, link.cost);
        EXPECT_TRUE(Links(link.target, centre));
    }
    // Asking one past the last link gives a link with a null target.
    EXPECT_EQ(nullptr, centre->GetLink(8).target);
    EXPECT_EQ(9u, net.GetNodeCount());
    EXPECT_FLOAT_EQ(0.f, centre->GetWeight());
    EXPECT_EQ(nullptr, net.GetNode(-1, 0));
    EXPECT_EQ(nullptr, net.GetNode(0, 3));
}

TEST_F(RegularNetTest, ADiagonalNeedsBothOrthogonalNodesBesideIt) {
    RegularNet net;
    // Without (0, 1) the corner keeps only its link to (1, 0). The diagonal to (1, 1) is dropped
    // in both directions, so a route can't cut past the hole.
    BuildNet(net, 3, 3, 1.f, {{0, 1}});
    EXPECT_EQ(1u, net.GetNode(0, 0)->GetLinkCount());
    EXPECT_FALSE(Links(net.GetNode(0, 0), net.GetNode(1, 1)));
    EXPECT_FALSE(Links(net.GetNode(1, 1), net.GetNode(0, 0)));
}

TEST_F(RegularNetTest, FindNodePathAnswersForItselfNeighboursAndIslands) {
    RegularNet net;
    // Column 3 has no node, which leaves (0, 4) with no neighbours.
    BuildSparseNet(net, 5, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 4}});
    NetNode *a = net.GetNode(0, 0), *b = net.GetNode(0, 1), *island = net.GetNode(0, 4);
    std::vector<NetNode*> list;
    // A route from a node to itself counts as a failure, as does a null target.
    EXPECT_FALSE(net.FindNodePath(a, a, &list, true));
    EXPECT_FALSE(net.FindNodePath(a, nullptr, &list, true));
    ASSERT_TRUE(net.FindNodePath(a, b, &list, true));
    EXPECT_EQ((std::vector<NetNode*>{a, b}), list);
    // A failed search leaves the list as it was, still holding the earlier route.
    EXPECT_FALSE(net.FindNodePath(a, island, &list, false));
    EXPECT_EQ((std::vector<NetNode*>{a, b}), list);
}

TEST_F(RegularNetTest, AStraightRouteOfFiveNodesThinsToTheFirstThirdAndFifth) {
    RegularNet net;
    BuildSparseNet(net, 5, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}});
    std::vector<NetNode*> full, thin;
    ASSERT_TRUE(net.FindNodePath(net.GetNode(0, 0), net.GetNode(0, 4), &full, false));
    EXPECT_EQ(5u, full.size());
    // Thinning keeps both ends and drops every other node between them.
    ASSERT_TRUE(net.FindNodePath(net.GetNode(0, 0), net.GetNode(0, 4), &thin, true));
    EXPECT_EQ((std::vector<NetNode*>{net.GetNode(0, 0), net.GetNode(0, 2), net.GetNode(0, 4)}), thin);
}

TEST_F(RegularNetTest, ARouteStepsRoundAHoleInTheFewestSteps) {
    RegularNet net;
    // Each step moves at most one column, so six steps are the minimum. One such route is (3, 0),
    // (2, 1), (1, 2), (1, 3), (1, 4), (2, 5), (3, 6); the arms of the plus block any tighter
    // diagonal.
    BuildNet(net, 7, 7, 1.f, {{2, 3}, {3, 3}, {4, 3}, {3, 2}, {3, 4}});
    std::vector<NetNode*> route;
    ASSERT_TRUE(net.FindNodePath(net.GetNode(3, 0), net.GetNode(3, 6), &route, false));
    ASSERT_EQ(7u, route.size());  // round the plus-shaped hole in six steps
    EXPECT_EQ(net.GetNode(3, 0), route.front());
    EXPECT_EQ(net.GetNode(3, 6), route.back());
    for (size_t i = 1; i < route.size(); ++i) EXPECT_TRUE(Links(route[i - 1], route[i])) << i;
}

TEST_F(RegularNetTest, NearestNodeScansFromFarOutsideAndSearchesRingsInAHole) {
    RegularNet net;
    BuildNet(net, 3, 3);
    // A point far outside the grid gets the corner on its side.
    EXPECT_EQ(net.GetNode(2, 2), net.NearestNode(D3DXVECTOR3(100.f, 90.f, 0.f)));
    EXPECT_EQ(net.GetNode(0, 0), net.NearestNode(D3DXVECTOR3(-50.f, -40.f, 0.f)));

    RegularNet holed;
    Slots hole;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) hole.insert({r, c});
    BuildNet(holed, 5, 5, 1.f, hole);
    // The first ring (rows and columns 1 to 3) is all hole; the second begins at (0, 0).
    EXPECT_EQ(holed.GetNode(0, 0), holed.NearestNode(D3DXVECTOR3(2.1f, 2.2f, 0.f)));
    EXPECT_EQ(holed.GetNode(4, 4), holed.NearestNode(D3DXVECTOR3(4.f, 4.f, 0.f)));

    RegularNet empty;
    // The grid has its slots but no nodes, so both the search from inside and the scan from
    // outside come back with null.
    empty.CreateGrid(0.f, 0.f, 2.f, 2.f, 3, 3);
    EXPECT_EQ(nullptr, empty.NearestNode(D3DXVECTOR3(1.f, 1.f, 0.f)));
    EXPECT_EQ(nullptr, empty.NearestNode(D3DXVECTOR3(50.f, 1.f, 0.f)));
}

TEST_F(RegularNetTest, BuildPathStartsAtTheCornerTowardTheGoalAndFailsFromTheGoalItself) {
    RegularNet net;
    BuildNet(net, 5, 5);
    NetNode* goal = net.GetNode(4, 4);
    std::vector<NetNode*> list;
    // Standing on the goal leaves nothing to walk, so the call fails and the list stays empty.
    EXPECT_FALSE(net.BuildPath(goal->GetPosition(), goal, &list, false));
    EXPECT_TRUE(list.empty());
    // Of the four nodes around (0.5, 0.5), the one nearest the goal is taken, so the route doesn't
    // begin with a step back.
    EXPECT_EQ(net.GetNode(1, 1), net.NearestNodeToward(D3DXVECTOR3(0.5f, 0.5f, 0.f), goal));
    ASSERT_TRUE(net.BuildPath(D3DXVECTOR3(0.5f, 0.5f, 0.f), goal, &list, false));
    EXPECT_EQ(net.GetNode(1, 1), list.front());
    EXPECT_EQ(goal, list.back());
    list.clear();
    // Here the corner toward the goal is the goal itself. That succeeds with a single node, unlike
    // a start exactly on the goal.
    ASSERT_TRUE(net.BuildPath(D3DXVECTOR3(3.5f, 3.5f, 0.f), goal, &list, false));
    EXPECT_EQ(std::vector<NetNode*>{goal}, list);
}

TEST_F(RegularNetTest, RandomNodesNearNeverComeFromTheLastRowOrColumn) {
    RegularNet net;
    BuildNet(net, 6, 6);
    pelagor_srand(7);
    for (int i = 0; i < 300; ++i) {
        // The radius reaches the nodes at 5 in both directions, so their absence comes from the
        // choice itself and not from the distance.
        NetNode* node = net.GetRandomNodeNear(0.f, 10.f, D3DXVECTOR3(4.f, 4.f, 0.f));
        ASSERT_NE(nullptr, node);
        EXPECT_LT(node->GetX(), 5.f);
        EXPECT_LT(node->GetY(), 5.f);
    }
    // The ring between the radii counts cell indices: 2 <= d <= 2 from (2, 2) keeps four nodes.
    std::set<NetNode*> seen;
    // The point falls in cell (2, 2) and distances are taken from there, so the four nodes two
    // steps along an axis are at exactly 2. Measured from (2.2, 2.3) none of them would match.
    for (int i = 0; i < 200; ++i) seen.insert(net.GetRandomNodeNear(2.f, 2.f, D3DXVECTOR3(2.2f, 2.3f, 0.f)));
    EXPECT_EQ((std::set<NetNode*>{net.GetNode(0, 2), net.GetNode(4, 2), net.GetNode(2, 0), net.GetNode(2, 4)}), seen);
    EXPECT_EQ(nullptr, net.GetRandomNodeNear(20.f, 30.f, D3DXVECTOR3(2.f, 2.f, 0.f)));
}

TEST_F(RegularNetTest, EachRandomChoiceIsOneDrawModuloTheCount) {
    RegularNet net;
    BuildNet(net, 3, 3);
    pelagor_srand(11);
    const int first = pelagor_rand();
    // Seeding again replays the same number, so the expected node can be worked out before the net
    // makes its own draw.
    pelagor_srand(11);
    EXPECT_EQ(net.GetNodeByIndex(unsigned(first % 9)), net.GetRandomNode());
    NodeCollection* near = net.CreateCollection("near");
    // The radius includes its edge: both neighbours at distance 1 are taken, while (1, 1) at about
    // 1.41 is not.
    near->AddNodes(1.f, D3DXVECTOR3(0.f, 0.f, 0.f));
    EXPECT_EQ((std::vector<NetNode*>{net.GetNode(0, 0), net.GetNode(0, 1), net.GetNode(1, 0)}), near->GetNodes());
    pelagor_srand(5);
    const int draw = pelagor_rand();
    pelagor_srand(5);
    EXPECT_EQ(near->GetNodes()[size_t(draw % 3)], net.GetRandomCollectionNode("near"));
    EXPECT_EQ(nullptr, net.GetRandomCollectionNode("missing"));
}

TEST_F(RegularNetTest, ACollectionMadeTwiceIsFoundFirst) {
    RegularNet net;
    BuildNet(net, 3, 3);
    NodeCollection* first = net.CreateCollection("spot");
    // A name already in use is not refused and doesn't return the existing collection; lookups and
    // additions by name go to the older one.
    NodeCollection* second = net.CreateCollection("spot");
    EXPECT_NE(first, second);
    EXPECT_EQ(first, net.FindCollection("spot"));
    net.AddNodeToCollection("spot", net.GetNode(1, 1));
    EXPECT_EQ(1u, first->GetNodes().size());
    EXPECT_TRUE(second->GetNodes().empty());
    net.AddNodesToCollectionByBoundingBox("box", nullptr);
    EXPECT_NE(std::string::npos,
              GetMainLog()->GetText().find("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n"));
    EXPECT_NE(nullptr, net.FindCollection("box"));
    // Both collections of that name go, since with one left the lookup would still find it.
    net.DeleteCollections();
    EXPECT_EQ(nullptr, net.FindCollection("spot"));
}

TEST_F(RegularNetTest, RemovingALinkedNodeLeavesNoPointerToIt) {
    RegularNet net;
    BuildNet(net, 3, 3);
    NetNode* centre = net.GetNode(1, 1);
    net.AddNodeToCollection("c", centre);
    net.RemoveNode(1, 1);
    EXPECT_EQ(nullptr, net.GetNode(1, 1));
    EXPECT_EQ(8u, net.GetNodeCount());
    EXPECT_TRUE(net.FindCollection("c")->GetNodes().empty());
    // After the removal the old pointer is only compared and not followed, in the node list as
    // well as in the links of the remaining nodes.
    for (unsigned i = 0; i < net.GetNodeCount(); ++i) {
        NetNode* node = net.GetNodeByIndex(i);
        EXPECT_NE(centre, node);
        for (unsigned k = 0; k < node->GetLinkCount(); ++k) EXPECT_NE(centre, node->GetLink(k).target);
    }
    std::vector<NetNode*> route;
    ASSERT_TRUE(net.FindNodePath(net.GetNode(0, 0), net.GetNode(2, 2), &route, false));
    EXPECT_EQ(4u, route.size());  // links made before the removal stay: (0, 1) to (1, 2)
    EXPECT_EQ(route.end(), std::find(route.begin(), route.end(), centre));
    net.RemoveNode(7, 7);  // outside: nothing
}

TEST_F(RegularNetTest, ReachabilityAndDrawing) {
    RegularNet net;
    EXPECT_FALSE(net.AllNodeReachable());
    EXPECT_NE(std::string::npos, GetMainLog()->GetText().find("Error at RegularNet::AllNodeReachable nodes list is empty.\n"));
    BuildNet(net, 3, 3);
    EXPECT_TRUE(net.AllNodeReachable());
    RecordingDebugSink sink;
    net.DrawDebug();
    // Four corners with 3 links, four edge nodes with 5 and the centre with 8 make 12 + 20 + 8 =
    // 40.
    EXPECT_EQ(40u, sink.lines.size());  // every link from both ends
    EXPECT_EQ(D3DXCOLOR(255.f, 255.f, 255.f, 255.f), sink.lines[0].colour);

    RegularNet split;
    // The gap at (0, 2) cuts off (0, 3), so the check fails with a warning, where an empty net
    // logs an error.
    BuildSparseNet(split, 4, 2, {{0, 0}, {0, 1}, {0, 3}});
    EXPECT_FALSE(split.AllNodeReachable());
    EXPECT_NE(std::string::npos, GetMainLog()->GetText().find("Warning not all nodes are reachable.\n"));
}

}  // namespace
