// The ocean surface seen from below. Three bump layers slide over the surface; their summed
// normal bends the view ray through the surface into the sky cube, and distant water fades into
// the fog colour.

texture2D TextureDiffuse : TextureDiffuse;
textureCUBE TextureEnvironment : TextureEnvironment;
textureCUBE TextureSpecular : TextureSpecular;
texture2D TextureBump1 : TextureBump1;
texture2D TextureBump2 : TextureBump2;
texture2D TextureBump3 : TextureBump3;

float4x4 MatrixWorldViewProjection : MatrixWorldViewProjection;
float4x4 MatrixWorld : MatrixWorld;
float4 EyePosition : EyePosition;
float4 FogColor : FogColor;
float FogDensity2 : FogDensity2;
float BumpTexCoordTile : BumpTexCoordTile;
float4 BumpTexCoordDispl1 : BumpTexCoordDispl1;
float4 BumpTexCoordDispl2 : BumpTexCoordDispl2;
float4 BumpTexCoordDispl3 : BumpTexCoordDispl3;
float BumpLevel : BumpLevel;
float SpecularLevel : SpecularLevel;
float RefractionFactor : RefractionFactor;

samplerCUBE EnvironmentSampler = sampler_state { Texture = <TextureEnvironment>; };
samplerCUBE SpecularSampler = sampler_state { Texture = <TextureSpecular>; };
sampler2D BumpSampler1 = sampler_state { Texture = <TextureBump1>; };
sampler2D BumpSampler2 = sampler_state { Texture = <TextureBump2>; };
sampler2D BumpSampler3 = sampler_state { Texture = <TextureBump3>; };

struct SurfaceVertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 uv : TEXCOORD0;
    float3 tangent : TEXCOORD1;
    float3 binormal : TEXCOORD2;
};

struct BumpOutput {
    float4 position : POSITION;
    float2 bump1 : TEXCOORD0;
    float2 bump2 : TEXCOORD1;
    float2 bump3 : TEXCOORD2;
    float3 normal : TEXCOORD3;
    float3 tangent : TEXCOORD4;
    float3 binormal : TEXCOORD5;
    float4 worldFog : TEXCOORD6;  // world position, fog factor in w
};

// What the refraction programs read: the bump program's output without the position.
struct BumpPixel {
    float2 bump1 : TEXCOORD0;
    float2 bump2 : TEXCOORD1;
    float2 bump3 : TEXCOORD2;
    float3 normal : TEXCOORD3;
    float3 tangent : TEXCOORD4;
    float3 binormal : TEXCOORD5;
    float4 worldFog : TEXCOORD6;
};

struct SimpleOutput {
    float4 position : POSITION;
    float2 bump1 : TEXCOORD0;
    float2 bump2 : TEXCOORD1;
    float2 bump3 : TEXCOORD2;
    float fog : FOG;
};

void BumpCoordinates(float2 uv, out float2 bump1, out float2 bump2, out float2 bump3) {
    const float2 tiled = uv * BumpTexCoordTile;
    bump1 = (tiled + BumpTexCoordDispl1.xy) * 2;
    bump2 = (tiled + BumpTexCoordDispl2.xy) * 4;
    bump3 = (tiled + BumpTexCoordDispl3.xy) * 8;
}

// 1 near the eye, falling towards 0 with the square of the distance.
float FogFactor(float3 world) {
    const float3 away = world - EyePosition.xyz;
    return 1 / exp(dot(away, away) * FogDensity2);
}

BumpOutput BumpVS(SurfaceVertex v) {
    BumpOutput o;
    o.position = mul(float4(v.position, 1), MatrixWorldViewProjection);
    const float3 world = mul(float4(v.position, 1), MatrixWorld).xyz;
    BumpCoordinates(v.uv.xy, o.bump1, o.bump2, o.bump3);
    o.normal = v.normal;
    o.tangent = v.tangent;
    o.binormal = v.binormal;
    o.worldFog = float4(world, FogFactor(world));
    return o;
}

SimpleOutput SimpleVS(SurfaceVertex v) {
    SimpleOutput o;
    o.position = mul(float4(v.position, 1), MatrixWorldViewProjection);
    BumpCoordinates(v.uv.xy, o.bump1, o.bump2, o.bump3);
    o.fog = FogFactor(mul(float4(v.position, 1), MatrixWorld).xyz);
    return o;
}

// The view ray bent by the summed bump normal, turned into the cube map's axes.
float3 Refracted(BumpPixel i) {
    float3 bump = (tex2D(BumpSampler1, i.bump1).rgb + tex2D(BumpSampler2, i.bump2).rgb + tex2D(BumpSampler3, i.bump3).rgb) * 0.666 - 1;
    bump.z = bump.z / BumpLevel;
    bump = normalize(bump);
    const float3 n = normalize(float3(dot(bump, i.binormal), dot(bump, i.tangent), dot(bump, i.normal)));
    const float3 v = normalize(EyePosition.xyz - i.worldFog.xyz);
    const float3 r = refract(v, normalize(-n), RefractionFactor);
    return float3(r.x, r.z, -r.y);
}

float4 MainPS(BumpPixel i) : COLOR {
    const float3 r = Refracted(i);
    const float4 colour = texCUBE(EnvironmentSampler, r) + texCUBE(SpecularSampler, r) * SpecularLevel;
    return lerp(FogColor, colour, i.worldFog.w);
}

float4 SpecularPS(BumpPixel i) : COLOR {
    const float4 colour = texCUBE(SpecularSampler, Refracted(i)) * SpecularLevel;
    return lerp(FogColor, colour, i.worldFog.w);
}

technique main {
    pass P0 {
        AlphaBlendEnable = False;
        AlphaTestEnable = False;
        FogEnable = False;
        CullMode = None;
        VertexShader = compile vs_1_1 BumpVS();
        PixelShader = compile ps_2_0 MainPS();
    }
}

technique simple {
    pass P0 {
        AlphaBlendEnable = False;
        AlphaTestEnable = False;
        CullMode = None;
        TextureFactor = 0x55555555;
        VertexShader = compile vs_1_1 SimpleVS();
        PixelShader = NULL;

        Texture[0] = <TextureDiffuse>;
        TexCoordIndex[0] = 0;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;

        Texture[1] = <TextureDiffuse>;
        TexCoordIndex[1] = 1;
        ColorOp[1] = Add;
        ColorArg1[1] = Texture;
        ColorArg2[1] = Current;
        AlphaOp[1] = SelectArg1;
        AlphaArg1[1] = Texture;

        Texture[2] = <TextureDiffuse>;
        TexCoordIndex[2] = 2;
        ColorOp[2] = Add;
        ColorArg1[2] = Texture;
        ColorArg2[2] = Current;
        AlphaOp[2] = SelectArg1;
        AlphaArg1[2] = Texture;
    }
}

technique specular {
    pass P0 {
        AlphaBlendEnable = False;
        AlphaTestEnable = False;
        FogEnable = False;
        CullMode = None;
        VertexShader = compile vs_1_1 BumpVS();
        PixelShader = compile ps_2_0 SpecularPS();
    }
}
