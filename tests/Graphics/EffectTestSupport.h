/*
 * Gives effect tests a device fixture that creates Direct3D objects and releases them at the end,
 * along with helpers for reading back bindings and log text. Objects made by the New functions are
 * gathered in one list that TearDown empties of references before the base class finishes. The
 * free functions build a ready variable or put a handmade technique into a material.
 */
#pragma once
// A device with shader objects for passes, and a log reader without time prefixes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/Effect.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Graphics/MaterialEffect.h"

namespace pelagor::test {

// The log text without the "hh:mm:ss:mmmm - " prefix of each line.
inline std::string WithoutTimePrefixes(const std::string& text) {
    // A '9' in the pattern stands for one digit and other characters must match exactly, so
    // \"12:34:56:7890 - Error\" becomes \"Error\".
    static const std::string prefix = "99:99:99:9999 - ";
    std::string plain;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The line break stays with its line, and a last line without one ends at the end of the
        // text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        // The length is checked first so that the loop never reads past a short line.
        bool prefixed = line.size() >= prefix.size();
        for (size_t i = 0; prefixed && i < prefix.size(); ++i)
            prefixed = prefix[i] == '9' ? isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == prefix[i];
        // Lines without a prefix, such as the later rows of a dumped matrix, pass through
        // unchanged.
        plain += prefixed ? line.substr(prefix.size()) : line;
        start = end;
    }
    return plain;
}

class EffectDeviceTest : public DeviceTest {
protected:
    void TearDown() override {
        // The objects go before the base class tears down the device that made them.
        for (IUnknown* object : m_objects) object->Release();
        DeviceTest::TearDown();
    }
    IDirect3DPixelShader9* NewPixelShader() {
        // A version token followed directly by the end token: a shader with no instructions.
        const DWORD tokens[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(m_device->CreatePixelShader(tokens, &shader), D3D_OK);
        // The list takes over the reference from creation, so callers must not release the pointer
        // they get.
        m_objects.push_back(shader);
        return shader;
    }
    IDirect3DVertexShader9* NewVertexShader() {
        const DWORD tokens[] = {D3DVS_VERSION(2, 0), 0x0000FFFF};
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(m_device->CreateVertexShader(tokens, &shader), D3D_OK);
        m_objects.push_back(shader);
        return shader;
    }
    IDirect3DVertexDeclaration9* NewDeclaration() {
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        m_objects.push_back(declaration);
        return declaration;
    }
    IDirect3DTexture9* NewTexture() {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        m_objects.push_back(texture);
        return texture;
    }
    IDirect3DPixelShader9* BoundPixelShader() const {
        IDirect3DPixelShader9* shader = nullptr;
        m_device->GetPixelShader(&shader);
        // GetPixelShader adds a reference, which is given back at once. The result is borrowed and
        // is null when nothing is bound.
        if (shader) shader->Release();
        return shader;
    }
    IDirect3DVertexShader9* BoundVertexShader() const {
        IDirect3DVertexShader9* shader = nullptr;
        m_device->GetVertexShader(&shader);
        if (shader) shader->Release();
        return shader;
    }
    std::string PlainLog() const { return WithoutTimePrefixes(NewLog()); }

    std::vector<IUnknown*> m_objects;
};

inline EffectVariablePtr DwordVariable(const std::string& name, DWORD value) {
    auto variable = std::make_shared<EffectVariable>(name, "Test");
    variable->SetDWORD(value);
    return variable;
}

// Gives the material a working copy with one technique built here (the material is made clean
// first, so nothing selects over the technique given).
inline void UseTechnique(Material& material, const Technique& technique) {
    // The order matters: EnsureTechnique runs before the effect state is dereferenced, and the
    // effect is copied in and marked as found before ChooseTechnique picks from it.
    material.EnsureTechnique();
    MaterialEffect& effect = *material.GetEffectState();
    Effect own;
    own.SetName("Handmade");
    own.AddTechnique(technique);
    effect.CopyEffect(own);
    effect.m_effectFound = true;
    effect.ChooseTechnique();
}

}  // namespace pelagor::test
