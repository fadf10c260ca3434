// Change bits and the instance setters. A Model keeps draw change words (one bit per frame and per
// mesh) and matrix change words (one bit per frame, bit 0 also standing for the model itself); a
// set bit means stale. Setters set bits and clear the matrices-valid flag; the draw-state refresh
// and the matrix update clear them again once they have recomputed what the bits name. A setter
// given the value already stored does nothing at all.
#include <cstring>

#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_draw_order.h"
#include "platform/core/kit_memory.h"

// ---- change bits ------------------------------------------------------------------------------

int MV1MakeChangeBitRange(MV1ChangeBits* out, unsigned int* maskWords, int firstBit, int count)
{
    const unsigned int bit = (unsigned int)firstBit % 32u;
    out->firstWord = firstBit / 32;
    out->maskWords = maskWords;
    out->firstMask = 1u << bit;
    out->wordCount = ((unsigned int)count + bit + 31u) / 32u;
    if (!maskWords) return (int)out->wordCount;

    // The words after the first are expected zero already.
    maskWords[0] = 0;
    unsigned int* word = maskWords;
    unsigned int mask = out->firstMask;
    for (int i = 0; i < count; ++i) {
        *word |= mask;
        mask <<= 1;
        if (mask == 0) {
            mask = 1;
            ++word;
        }
    }
    return count == 0 ? (int)out->wordCount : 0;
}

void MV1SetChangeFlags(MV1ChangeLink* link)
{
    const MV1ChangeBits* bits = link->bits;
    // The first bit stands for the whole run.
    if (*link->word & bits->firstMask) return;
    if (!bits->maskWords) {
        *link->word |= bits->firstMask;
        return;
    }
    for (unsigned int i = 0; i < bits->wordCount; ++i) link->word[i] |= bits->maskWords[i];
}

void MV1ClearChangeFlags(MV1ChangeLink* link)
{
    const MV1ChangeBits* bits = link->bits;
    if (!bits->maskWords) {
        *link->word &= ~bits->firstMask;
        return;
    }
    for (unsigned int i = 0; i < bits->wordCount; ++i) link->word[i] &= ~bits->maskWords[i];
}

// ---- setters ----------------------------------------------------------------------------------

// A made instance behind a valid handle whose load is over, or null.
static Model* MV1GetMadeModel(HandleValue handle)
{
    Model* model = MV1GetModelRecord(handle);
    return model && model->base ? model : nullptr;
}

// Both outline widths: the draw state of every mesh drawn with the material becomes stale, and
// its cached semi-transparency is decided again, up the frame tree to the model.
static int MV1SetMaterialOutline(HandleValue handle, int materialIndex, float value, bool minPixels)
{
    Model* model = MV1GetMadeModel(handle);
    if (!model) return -1;
    if (materialIndex < 0 || materialIndex >= model->base->materialCount) return -1;
    MV1Material* material = &model->materials[materialIndex];
    float* field = minPixels ? &material->outlineMinWidth : &material->outlineWidth;
    if (*field == value) return 0;

    // What is already queued was meant to be drawn with the old width.
    kit_flush_vertex_batch(0);
    MV1FlushPendingPack();

    *field = value;
    for (int i = 0; i < model->base->meshCount; ++i) {
        MV1Mesh* mesh = &model->meshes[i];
        if (mesh->material != material) continue;
        if (mesh->semiTransDecided) {
            mesh->semiTransDecided = 0;
            for (MV1Frame* frame = mesh->frame; frame; frame = frame->parent) frame->semiTransDecided = 0;
            model->semiTransDecided = 0;
        }
        if (!MV1ChangeLinkIsSet(&mesh->drawChange)) MV1SetChangeFlags(&mesh->drawChange);
    }
    return 0;
}

int MV1SetOutlineThickness(HandleValue modelHandle, int materialIndex, float width)
{
    return MV1SetMaterialOutline(modelHandle, materialIndex, width, false);
}

int MV1SetOutlineMinPixels(HandleValue modelHandle, int materialIndex, float width)
{
    return MV1SetMaterialOutline(modelHandle, materialIndex, width, true);
}

// The model and every frame become stale, unless the model's own bit says they already are.
static void MV1MarkAllMatricesStale(Model* model)
{
    if (model->matrixChangeWords[0] & 1u) return;
    kit_memory_fill(model->matrixChangeWords, 0xff, (size_t)model->matrixChangeBytes);
}

int MV1PlaceModel(HandleValue modelHandle, const KitVector* position)
{
    Model* model = MV1GetMadeModel(modelHandle);
    if (!model) return -1;
    const KitVectorD p = {(double)position->x, (double)position->y, (double)position->z};
    // Compared as numbers: -0.0 equals 0.0, and a NaN never equals.
    if (model->position.x == p.x && model->position.y == p.y && model->position.z == p.z) return 0;
    model->matricesValid = 0;
    model->position = p;
    MV1MarkAllMatricesStale(model);
    return 0;
}

int MV1SetModelEulerAngles(HandleValue modelHandle, const KitVector* angles)
{
    Model* model = MV1GetMadeModel(modelHandle);
    if (!model) return -1;
    // Compared as bit patterns: -0.0 differs from 0.0, and a NaN equals the same NaN.
    if (model->rotationMode == 0 && std::memcmp(&model->rotation, angles, sizeof(KitVector)) == 0) return 0;
    model->rotationMode = 0;
    model->rotation = *angles;
    model->matricesValid = 0;
    MV1MarkAllMatricesStale(model);
    return 0;
}

// ---- queries ----------------------------------------------------------------------------------

int MV1CountBaseMaterials(HandleValue baseHandle)
{
    ModelBase* base = MV1GetModelBaseRecord(baseHandle);
    return base ? base->materialCount : -1;
}

int MV1CountMaterials(HandleValue modelHandle)
{
    return MV1CountBaseMaterials(MV1GetModelBaseHandle(modelHandle));
}
