texture2D Diffuse : TextureDiffuse < string UIName = "d"; >;
sampler2D S = sampler_state { Texture = <Diffuse>; MinFilter = Linear; AddressU = Wrap; };
float4x4 M : World = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};
float4 Vs(float4 p : POSITION) : POSITION { return mul(p, M); }
float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(S, uv); }
technique T { pass P { VertexShader = compile vs_1_1 Vs(); PixelShader = compile ps_2_0 Ps(); Texture[1] = <Diffuse>; TexCoordIndex[1] = 1; ZEnable = True; }
