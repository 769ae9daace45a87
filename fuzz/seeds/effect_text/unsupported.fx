struct Light { float4 colour; };
Light Sun;
float4 Tint = Other * 2;
float Ref;
technique T { pass P { AlphaRef = Ref; AlphaRef = 2 * 4; VertexShader = asm { vs_1_1 }; PixelShader = compile ps_2_0 Ps(1); } }
