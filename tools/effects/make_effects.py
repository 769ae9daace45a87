#!/usr/bin/env python3
"""Writes content/effects/generated/: one fixed-function "Basic" effect for every list of map
names a material loaded from a pack can present that no hand-written effect takes.

The rule: one map list, one "Basic" effect. A list that a hand-written "Basic" effect takes is
never generated, and the skinned effects of the creatures (content/effects/*Skin.xml) take their
lists this way: were a static effect to claim a skinned list too, a creature could pick it and be
drawn in its bind pose. Where a hand-written static effect already holds a list a creature would
present, the creature's pack gives it another list; two effects never claim one.

A material presents the names of its present map slots in slot order; the DiffuseAlpha slot
presents "Diffuse" too, so a material holding both presents "Diffuse" twice. The effect
manager takes an effect when its condition has as many entries as the list and holds every
name of it. Projection and Specular maps never come from a pack.

Each generated pass gives every map one stage, in an order that makes sense of them together:
diffuse layers first, then the light map and the bump map darkening them, the reflection
(weighted by its alpha map when there is one), and last the transparency.

    make_effects.py            rewrite the generated effects
    make_effects.py --check    exit 1 when the checked-in set is out of date
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EFFECTS = ROOT / "content" / "effects"
TARGET = EFFECTS / "generated"

# Slot order: Diffuse, Diffuse2, Diffuse3, Bump, Environment, Alpha, Light, DiffuseAlpha, EnvAlpha.
SLOT_NAMES = ["Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha", "Light", "Diffuse",
              "EnvironmentAlpha"]
STAGE_ORDER = ["Diffuse", "Diffuse2", "Diffuse3", "Light", "Bump", "Environment", "EnvironmentAlpha", "Alpha"]
MAX_STAGES = 8

# name -> (colour op, colour args, alpha op, alpha args)
STAGES = {
    "Diffuse": ("Modulate", ("Texture", "Current"), "Modulate", ("Texture", "Current")),
    "Diffuse2": ("BlendTextureAlpha", ("Texture", "Current"), "SelectArg2", ("Texture", "Current")),
    "Diffuse3": ("BlendTextureAlpha", ("Texture", "Current"), "SelectArg2", ("Texture", "Current")),
    "Light": ("Modulate", ("Texture", "Current"), "SelectArg2", ("Texture", "Current")),
    "Bump": ("Modulate", ("Texture", "Current"), "SelectArg2", ("Texture", "Current")),
    "Environment": ("Add", ("Texture", "Current"), "SelectArg2", ("Texture", "Current")),
    "Alpha": ("SelectArg2", ("Texture", "Current"), "Modulate", ("Texture", "Current")),
    # Without a reflection to weight, a reflection strength map is sampled and passed over.
    "EnvironmentAlpha": ("SelectArg2", ("Texture", "Current"), "SelectArg2", ("Texture", "Current")),
}

DESCRIPTIONS = {
    "Diffuse": "diffuse texture",
    "Diffuse2": "second diffuse layer",
    "Diffuse3": "third diffuse layer",
    "Light": "light map",
    "Bump": "bump map darkening creases",
    "Environment": "reflection",
    "EnvironmentAlpha": "reflection strength map",
    "Alpha": "alpha map",
}


def condition_of(path):
    text = path.read_text(encoding="utf-8")
    name = re.search(r"<Name>([^<]*)</Name>", text)
    block = re.search(r"<Condition>(.*?)</Condition>", text, re.S)
    maps = re.findall(r"<Texture[^>]*>([^<]*)</Texture>", block.group(1)) if block else []
    return (name.group(1) if name else ""), maps


def takes(condition, maps):
    return len(condition) == len(maps) and all(m in condition for m in maps)


def pack_lists():
    """Every distinct list of names a pack material can present (the empty one aside), in slot order."""
    seen, lists = set(), []
    for mask in range(1, 1 << len(SLOT_NAMES)):
        names = [SLOT_NAMES[s] for s in range(len(SLOT_NAMES)) if mask >> s & 1]
        if tuple(sorted(names)) not in seen:
            seen.add(tuple(sorted(names)))
            lists.append(names)
    return lists


def stage(name, temp_result, reads_temp):
    lines = ["      <Stage>", f'        <Texture Value="Variable:{name}"/>']
    if reads_temp:
        # current + reflection (kept in temp) * its strength map
        ops = [("ColorOp", "MultiplyAdd"), ("ColorArg0", "Current"), ("ColorArg1", "Temp"), ("ColorArg2", "Texture"),
               ("AlphaOp", "SelectArg2"), ("AlphaArg1", "Texture"), ("AlphaArg2", "Current")]
    elif temp_result:
        ops = [("ColorOp", "SelectArg1"), ("ColorArg1", "Texture"), ("ColorArg2", "Current"),
               ("AlphaOp", "SelectArg2"), ("AlphaArg1", "Texture"), ("AlphaArg2", "Current"), ("ResultArg", "Temp")]
    else:
        colour_op, colour_args, alpha_op, alpha_args = STAGES[name]
        ops = [("ColorOp", colour_op), ("ColorArg1", colour_args[0]), ("ColorArg2", colour_args[1]),
               ("AlphaOp", alpha_op), ("AlphaArg1", alpha_args[0]), ("AlphaArg2", alpha_args[1])]
    for state, value in ops:
        lines.append(f'        <TextureStageState State="{state}" Value="{value}"/>')
    lines += [
        f'        <TextureStageState State="TexCoordIndex" Value="Variable:{name}TexCoordIndex"/>',
        f'        <TextureStageState State="TextureTransformFlags" Value="Variable:{name}TransformFlags"/>',
        f'        <SamplerState State="AddressU" Value="Variable:{name}AddressU"/>',
        f'        <SamplerState State="AddressV" Value="Variable:{name}AddressV"/>',
        '        <SamplerState State="MinFilter" Value="Linear"/>',
        '        <SamplerState State="MagFilter" Value="Linear"/>',
        '        <SamplerState State="MipFilter" Value="Linear"/>',
        "      </Stage>",
    ]
    return lines


def effect_name(maps):
    return "Basic_" + "_".join(maps)


def effect_text(maps):
    distinct = [n for n in STAGE_ORDER if n in maps]
    assert len(distinct) <= MAX_STAGES
    # A second "Diffuse" is the diffuse-and-alpha map: its alpha makes the surface transparent.
    transparent = "Alpha" in maps or maps.count("Diffuse") > 1
    reflection_weighted = "Environment" in distinct and "EnvironmentAlpha" in distinct
    parts = [DESCRIPTIONS[n] for n in distinct]
    if maps.count("Diffuse") > 1:
        parts[0] = "diffuse texture with its own alpha"
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- Made by tools/effects/make_effects.py: do not edit. -->",
        "<Effect>",
        f"  <Name>{effect_name(maps)}</Name>",
        f"  <Description>Fixed-function stages: {', '.join(parts)}.</Description>",
        "  <Condition>",
    ]
    for m in maps:
        kind = "Cube" if m == "Environment" else "2D"
        lines.append(f'    <Texture Type="{kind}">{m}</Texture>')
    lines += [
        "  </Condition>",
        "  <Technique>",
        "    <Name>FixedFunction</Name>",
        "    <Pass>",
        '      <RenderState State="Lighting" Value="TRUE"/>',
        '      <RenderState State="ZEnable" Value="TRUE"/>',
        f'      <RenderState State="ZWriteEnable" Value="{"FALSE" if transparent else "TRUE"}"/>',
        f'      <RenderState State="AlphaBlendEnable" Value="{"TRUE" if transparent else "FALSE"}"/>',
    ]
    if transparent:
        lines += ['      <RenderState State="SrcBlend" Value="SrcAlpha"/>',
                  '      <RenderState State="DestBlend" Value="InvSrcAlpha"/>']
    stages = distinct
    for name in stages:
        lines += stage(name, temp_result=reflection_weighted and name == "Environment",
                       reads_temp=reflection_weighted and name == "EnvironmentAlpha")
    if len(stages) < MAX_STAGES:
        lines += ["      <Stage>",
                  '        <TextureStageState State="ColorOp" Value="Disable"/>',
                  '        <TextureStageState State="AlphaOp" Value="Disable"/>',
                  "      </Stage>"]
    for index, name in enumerate(stages):
        lines.append(f'      <Transform State="Texture{index}" Value="Variable:{name}TransformMatrix"/>')
    lines += ["    </Pass>", "  </Technique>", "</Effect>", ""]
    return "\n".join(lines)


def wanted():
    written = [condition_of(p) for p in sorted(EFFECTS.glob("*.xml"))]
    basic = [maps for name, maps in written if name.startswith("Basic")]
    out = {}
    # Lists with one Diffuse first: a list with two is taken by any of them of its length.
    for maps in sorted(pack_lists(), key=lambda m: m.count("Diffuse") > 1):
        if any(takes(c, maps) for c in basic):
            continue
        out[effect_name(maps) + ".xml"] = effect_text(maps)
        basic.append(maps)
    return out


def main():
    files = wanted()
    present = {p.name: p.read_text(encoding="utf-8") for p in TARGET.glob("*.xml")} if TARGET.exists() else {}
    if "--check" in sys.argv[1:]:
        if present != files:
            stale = sorted(set(present) ^ set(files)) or sorted(n for n in files if present.get(n) != files[n])
            print(f"content/effects/generated is out of date ({len(stale)} files differ, e.g. {stale[0]}); "
                  "run tools/effects/make_effects.py", file=sys.stderr)
            return 1
        return 0
    TARGET.mkdir(exist_ok=True)
    for name in set(present) - set(files):
        (TARGET / name).unlink()
    for name, text in files.items():
        if present.get(name) != text:
            (TARGET / name).write_text(text, encoding="utf-8")
    print(f"{len(files)} generated effects")
    return 0


if __name__ == "__main__":
    sys.exit(main())
