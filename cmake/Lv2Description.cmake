# Mends two things the framework writes into the LV2 description: the maker's address as a
# bare <user@host>, which LV2 hosts resolve as a file beside the bundle (made a mailto: IRI),
# and no plug-in class beyond lv2:Plugin (hosts file it under Distortion).
# Run with -DTTL=path/to/dsp.ttl -DEMAIL=user@host.
file(READ "${TTL}" text)
string(REPLACE "<${EMAIL}>" "<mailto:${EMAIL}>" text "${text}")
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, lv2:DistortionPlugin ;" text "${text}")
file(WRITE "${TTL}" "${text}")
