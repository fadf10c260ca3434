// The material record of the kit's material setters (both back-ends): RGBA colours and the
// specular power.
#pragma once

struct KitMaterialParams {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};
