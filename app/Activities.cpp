// StartActivity, LeaveGroup and the group drift.
#include "app/Activities.h"

#include "app/CharacterAnimation.h"
#include "app/CharacterBehaviour.h"

namespace {

const float kDriftSpeed = 0.01f;  // world units per elapsed millisecond

// Starts character k in the activity `motion` on its own (a join records its group afterwards):
// its animation, phase and time.
void EnterActivity(AppState& app, int k, int motion, int phase, int animation, int timeIndex, int timed) {
    RecordGroup(app, 1 << k);
    app.remainingTime[k] = timed ? app.actionTimes[timeIndex] : -1;
    app.characters[k].motion = motion;
    ChangeAnimation(app, k, animation, 0);
    app.phase[k] = app.lastPhase[k] = phase;
}

// A member already in the group takes up the group's new activity; its time restarts unless it
// has none.
void SwitchMember(AppState& app, int m, int motion, int phase, int animation, int timeIndex) {
    if (app.remainingTime[m] != -1) app.remainingTime[m] = app.actionTimes[timeIndex];
    app.characters[m].motion = motion;
    ChangeAnimation(app, m, animation, 0);
    app.phase[m] = app.lastPhase[m] = phase;
}

void CopyPosition(CharacterRecord& to, const CharacterRecord& from) {
    for (int i = 0; i < 3; ++i) to.position[i] = from.position[i];
}

bool Within(float x, float centre, float reach) {
    return centre - reach <= x && x <= centre + reach;
}

// The shown characters other than `except` in the group of character `of` in `motion`, in index
// order; their count.
int GroupMembers(const AppState& app, int of, int motion, int except, int out[kCharacterCount]) {
    int count = 0;
    for (int m = 0; m < kCharacterCount; ++m) {
        if (m != except && CharacterShown(app, m) && InOneGroup(app, of, m, motion)) out[count++] = m;
    }
    return count;
}

}  // namespace

int PairAnimation(int member, int other) {
    const int low = member < other ? member : other;
    const int high = member < other ? other : member;
    if (low == 0 && high == 1) return 7;
    if (low == 0 && high == 2) return member == 0 ? 8 : 7;
    return 8;
}

int StartActivity(AppState& app, int k, int timed) {
    CharacterRecord& c = app.characters[k];
    bool joined = false;
    for (int j = 0; j < kCharacterCount && !joined; ++j) {
        // A character that a press has just taken keeps its activity's motion until its own step
        // turns it to dangling: it is being carried away, and nobody joins it.
        if (j == k || !CharacterShown(app, j) || app.characters[j].state == CharacterState_Dragged) continue;
        const CharacterRecord& partner = app.characters[j];
        const float x = c.position[0];
        if (partner.motion == Motion_Pair && Within(x, partner.position[0], 15.0f)) {
            CopyPosition(c, partner);
            EnterActivity(app, k, Motion_Trio, Phase_Trio, 9, ActionTime_Trio, timed);
            // Only the members of j's pair: a character an order left alone in a pair's motion is
            // no member (made one, it would be pulled across the screen by the drift, or stand on
            // the spot of a group it is not in), nor is one that has left the pair (a runner from
            // the cursor would stand still for good). They take up the trio before k moves, so that
            // its drift carries them along.
            int members[kCharacterCount];
            const int count = GroupMembers(app, j, Motion_Pair, k, members);
            int group = 1 << k;
            for (int i = 0; i < count; ++i) group |= 1 << members[i];
            RecordGroup(app, group);
            for (int i = 0; i < count; ++i) SwitchMember(app, members[i], Motion_Trio, Phase_Trio, 9, ActionTime_Trio);
            MoveCharacter(app, k);
            joined = true;
        } else if (partner.motion == Motion_Solo && Within(x, partner.position[0], 10.0f)) {
            CopyPosition(c, partner);
            EnterActivity(app, k, Motion_Pair, Phase_Pair, PairAnimation(k, j), ActionTime_Pair, timed);
            RecordGroup(app, (1 << k) | (1 << j));
            MoveCharacter(app, k);
            SwitchMember(app, j, Motion_Pair, Phase_Pair, PairAnimation(j, k), ActionTime_Pair);
            joined = true;
        }
    }
    if (!joined) EnterActivity(app, k, Motion_Solo, Phase_Solo, 5, ActionTime_Solo, timed);
    if (c.bias != WalkBias_None) c.bias = WalkBias_None;
    PlaceRecord(c);
    return 0;
}

int LeaveGroup(AppState& app, int k) {
    const int motion = app.characters[k].motion;
    if (motion != Motion_Solo && motion != Motion_Pair && motion != Motion_Trio) return 0;
    // The others of k's recorded group. One that already left (a runner from the cursor, say,
    // while k kept its motion after an order) keeps what it does.
    int others[kCharacterCount];
    const int count = GroupMembers(app, k, motion, k, others);
    for (int i = 0; i < count; ++i) app.groupMembers[others[i]] &= (uint8_t)~(1 << k);
    app.groupMembers[k] = (uint8_t)(1 << k);
    if (motion == Motion_Trio && count == 2) {
        for (int i = 0; i < 2; ++i) {
            SwitchMember(app, others[i], Motion_Pair, Phase_Pair, PairAnimation(others[i], others[1 - i]),
                         ActionTime_Pair);
        }
    } else if (motion == Motion_Trio || motion == Motion_Pair) {
        // The last of a trio of two, like a pair's partner, has nobody to play with: straight to
        // the solo loop, without the solo start.
        for (int i = 0; i < count; ++i) SwitchMember(app, others[i], Motion_Solo, Phase_Solo, 6, ActionTime_Solo);
    }
    return 0;
}

bool InOneGroup(const AppState& app, int a, int b, int motion) {
    const CharacterRecord& ca = app.characters[a];
    const CharacterRecord& cb = app.characters[b];
    return ca.motion == motion && cb.motion == motion && ((app.groupMembers[a] >> b) & 1) &&
           ((app.groupMembers[b] >> a) & 1);
}

void RecordGroup(AppState& app, int members) {
    for (int m = 0; m < kCharacterCount; ++m) {
        if ((members >> m) & 1) app.groupMembers[m] = (uint8_t)members;
    }
}

void DriftGroup(AppState& app, int k) {
    CharacterRecord* c = app.characters;
    const float limit = (float)app.walkLimit;
    int members[kCharacterCount];
    int count = 0;
    // The leader's bounds: drift left when x > leftA and x > leftB, right when x < rightA and
    // x < rightB.
    float leftA = 0.0f, leftB = 0.0f, rightA = 0.0f, rightB = 0.0f;
    switch (c[k].motion) {
    case Motion_Solo:
        if (k != 2) return;
        members[count++] = 2;
        leftA = 0.0f, leftB = limit, rightA = 0.0f, rightB = 8.0f - limit;
        break;
    case Motion_Pair:
        if (k == 0 && InOneGroup(app, 0, 1, Motion_Pair)) {
            members[count++] = 0, members[count++] = 1;
            leftA = 0.0f, leftB = limit, rightA = 0.0f, rightB = 5.0f - limit;
        } else if (k == 0 && InOneGroup(app, 0, 2, Motion_Pair)) {
            members[count++] = 0, members[count++] = 2;
            leftA = 0.0f, leftB = limit - 5.0f, rightA = 0.0f, rightB = -limit;
        } else if (k == 1 && InOneGroup(app, 1, 2, Motion_Pair)) {
            members[count++] = 1, members[count++] = 2;
            leftA = 2.0f, leftB = limit, rightA = -2.0f, rightB = -limit;
        } else {
            return;
        }
        break;
    case Motion_Trio:
        // The members of k's trio (a trio of two leaves the third out); the first of them leads.
        for (int m = 0; m < kCharacterCount; ++m) {
            if (InOneGroup(app, k, m, Motion_Trio)) members[count++] = m;
        }
        if (members[0] != k) return;
        leftA = 2.0f, leftB = limit, rightA = -2.0f, rightB = 5.0f - limit;
        break;
    default:
        return;
    }
    const float x = c[members[0]].position[0];
    const float step = MovementMs(app) * kDriftSpeed;
    float newX;
    if (x > leftA && x > leftB) newX = x - step;
    else if (x < rightA && x < rightB) newX = x + step;
    else return;
    for (int i = 0; i < count; ++i) c[members[i]].position[0] = newX;
    for (int i = 0; i < count; ++i) PlaceRecord(c[members[i]]);
}
