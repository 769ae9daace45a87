-- Blend modes of a diffuse texture over the material's diffuse colour, as pixel shader
-- assembly. The texture colour is in `tex`, the material colour in `mat`; the result goes to
-- `out`; `tmp` and `tmp2` are free. Codes: 1 multiply, 2 overlay, 3 add, 4 colour, 5 screen.
local blends = {}

blends[1] = function(out, tex, mat, tmp, tmp2)
  return "mul " .. out .. ".xyz, " .. tex .. ", " .. mat .. "\n"
end

blends[3] = function(out, tex, mat, tmp, tmp2)
  return "add_sat " .. out .. ".xyz, " .. tex .. ", " .. mat .. "\n"
end

-- 1 - (1 - a)(1 - b)
blends[5] = function(out, tex, mat, tmp, tmp2)
  return "add " .. tmp .. ".xyz, c30.x, -" .. tex .. "\n" ..
         "add " .. tmp2 .. ".xyz, c30.x, -" .. mat .. "\n" ..
         "mul " .. tmp .. ".xyz, " .. tmp .. ", " .. tmp2 .. "\n" ..
         "add " .. out .. ".xyz, c30.x, -" .. tmp .. "\n"
end

-- below one half of the base: 2ab; above: 1 - 2(1 - a)(1 - b); the base is the material colour
blends[2] = function(out, tex, mat, tmp, tmp2)
  return "mul " .. tmp .. ".xyz, " .. tex .. ", " .. mat .. "\n" ..
         "add " .. tmp .. ".xyz, " .. tmp .. ", " .. tmp .. "\n" ..
         blends[5](tmp2, tex, mat, out, tmp2) ..
         "mad " .. tmp2 .. ".xyz, " .. tmp2 .. ", c30.y, c30.z\n" ..
         "add " .. out .. ".xyz, " .. mat .. ", -c30.w\n" ..
         "cmp " .. out .. ".xyz, " .. out .. ", " .. tmp2 .. ", " .. tmp .. "\n"
end

-- hue and saturation of the material, brightness of the texture
blends[4] = function(out, tex, mat, tmp, tmp2)
  return "dp3 " .. tmp .. ".x, " .. tex .. ", c31\n" ..
         "dp3 " .. tmp .. ".y, " .. mat .. ", c31\n" ..
         "add " .. tmp2 .. ".xyz, " .. mat .. ", -" .. tmp .. ".y\n" ..
         "add_sat " .. out .. ".xyz, " .. tmp2 .. ", " .. tmp .. ".x\n"
end

-- Shader text for one blend; an unknown code multiplies.
function PhotoshopBlend(code, out, tex, mat, tmp, tmp2)
  local blend = blends[code] or blends[1]
  return blend(out, tex, mat, tmp, tmp2)
end

-- Constants the blends read: c30 (1, 2, -1, 0.5), c31 luminance weights.
function PhotoshopBlendConstants()
  return '<PixelShaderConstant Type="Float4" Register="30" Value="(1, 2, -1, 0.5)"/>\n' ..
         '<PixelShaderConstant Type="Float4" Register="31" Value="(0.3, 0.59, 0.11, 0)"/>\n'
end

-- The whole technique of a "MatDiffMix" effect over the first `count` diffuse maps (1 or 2).
-- Reads Variable.MatDiffMixType, MatDiffMixIndex, the maps' TexCoordIndex and SpecularPow.
function MatDiffMixTechnique(count)
  local mixType = Variable.MatDiffMixType
  local mixIndex = Variable.MatDiffMixIndex
  local specularPow = Variable.SpecularPow
  local maps = { "Diffuse", "Diffuse2" }
  local texCoords = { Variable.DiffuseTexCoordIndex, Variable.Diffuse2TexCoordIndex }
  local mixed = (count > 1 and mixIndex ~= 0) and 2 or 1
  local out = {}
  local function add(text) out[#out + 1] = text end
  add("<Technique><Name>MatDiffMix</Name><Pass>\n")
  add('<RenderState State="Lighting" Value="FALSE"/>\n')
  add('<RenderState State="ZEnable" Value="TRUE"/>\n')
  add('<RenderState State="ZWriteEnable" Value="TRUE"/>\n')
  add('<RenderState State="AlphaBlendEnable" Value="FALSE"/>\n')
  for i = 1, count do
    add("<Stage>\n")
    add('<Texture Value="Variable:' .. maps[i] .. '"/>\n')
    add('<SamplerState State="AddressU" Value="Variable:' .. maps[i] .. 'AddressU"/>\n')
    add('<SamplerState State="AddressV" Value="Variable:' .. maps[i] .. 'AddressV"/>\n')
    add('<SamplerState State="MinFilter" Value="Linear"/>\n')
    add('<SamplerState State="MagFilter" Value="Linear"/>\n')
    add("</Stage>\n")
  end
  add('<VertexShaderConstant Type="Matrix" Register="0" Value="Variable:WorldViewProjectionMatrix"/>\n')
  add('<PixelShaderConstant Type="Float4" Register="0" Value="Variable:MaterialDiffuse"/>\n')
  add('<PixelShaderConstant Type="Float4" Register="1" Value="(' .. specularPow .. ', 0, 0, 0)"/>\n')
  add(PhotoshopBlendConstants())
  add("<VertexShader><Declaration><Stream>\n")
  add('<Register Number="0" Type="Float3" Semantics="Position"/>\n')
  for channel = 0, 1 do
    add('<Register Number="' .. (channel + 1) .. '" Type="Float2" Semantics="TexCoord"/>\n')
  end
  add("</Stream></Declaration><Code><![CDATA[vs_1_1\n")
  add("dcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\n")
  add("m4x4 oPos, v0, c0\n")
  for i = 1, count do
    add("mov oT" .. (i - 1) .. ", v" .. ((texCoords[i] % 2) + 1) .. "\n")
  end
  add("]]></Code></VertexShader>\n")
  add("<PixelShader><Code><![CDATA[ps_2_0\n")
  for i = 1, count do
    add("dcl t" .. (i - 1) .. ".xy\ndcl_2d s" .. (i - 1) .. "\n")
  end
  for i = 1, count do
    add("texld r" .. (i - 1) .. ", t" .. (i - 1) .. ", s" .. (i - 1) .. "\n")
  end
  if count > 1 and mixed == 1 then
    -- the first map is mixed with the material, the second laid over it by its alpha
    add(PhotoshopBlend(mixType, "r2", "r0", "c0", "r3", "r4"))
    add("lrp r2.xyz, r1.w, r1, r2\n")
  elseif count > 1 then
    -- the second map is mixed with the material over the plain first
    add(PhotoshopBlend(mixType, "r2", "r1", "c0", "r3", "r4"))
    add("lrp r2.xyz, r1.w, r2, r0\n")
  else
    add(PhotoshopBlend(mixType, "r2", "r0", "c0", "r3", "r4"))
  end
  add("mov r2.w, r0.w\nmov oC0, r2\n]]></Code></PixelShader>\n")
  add("</Pass></Technique>\n")
  return table.concat(out)
end
