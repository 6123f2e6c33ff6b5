// The line's page: reads the figures from /api/line every 2 s and shows them. Every text that
// comes from the pool goes into the page as a text node (textContent, createTextNode, SVG
// text), never as markup, so a station named "<img src=x onerror=alert(1)>" shows exactly
// those characters.
"use strict";

(function () {
  const POLL_MS = 2000;
  const SETTINGS_MS = 60000;
  const SVG = "http://www.w3.org/2000/svg";

  // The token: given once in the address (?token=), answered by the server with a cookie that
  // this page's requests carry and its scripts cannot read; taken out of the address bar here,
  // so that it is neither bookmarked nor shown over a shoulder.
  function dropTokenFromAddress() {
    const address = new URL(window.location.href);
    if (!address.searchParams.has("token")) return;
    address.searchParams.delete("token");
    history.replaceState(null, "", address.pathname + address.search + address.hash);
  }
  dropTokenFromAddress();

  function request(path) {
    return fetch(path, {
      headers: { Accept: "application/json" }, cache: "no-store", credentials: "same-origin",
    });
  }

  // Elements, with text children as text nodes and attributes set one by one.
  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    setAttributes(node, attributes);
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.appendChild(typeof child === "object" ? child : document.createTextNode(String(child)));
    }
    return node;
  }
  function svg(tag, attributes, text) {
    const node = document.createElementNS(SVG, tag);
    setAttributes(node, attributes);
    if (text !== undefined) node.appendChild(document.createTextNode(String(text)));
    return node;
  }
  function setAttributes(node, attributes) {
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value !== null && value !== undefined) node.setAttribute(name, String(value));
    }
  }

  // Times: the pool's UTC texts shown by the local clock.
  function pad(number) {
    return String(number).padStart(2, "0");
  }
  function clock(date) {
    return pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds());
  }
  function localTime(utc) {
    if (!utc) return "—";
    const date = new Date(utc);
    if (isNaN(date.getTime())) return String(utc);
    const today = new Date();
    const sameDay = date.toDateString() === today.toDateString();
    const day = date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
    return sameDay ? clock(date) : day + " " + clock(date);
  }
  function hourLabel(utc) {
    const date = new Date(utc);
    return isNaN(date.getTime()) ? "" : pad(date.getHours());
  }
  function duration(seconds) {
    if (seconds === null || seconds === undefined) return "—";
    const s = Math.max(0, Math.round(seconds));
    if (s < 60) return s + " s";
    const minutes = Math.floor(s / 60);
    if (minutes < 60) return minutes + " min";
    const hours = Math.floor(minutes / 60);
    if (hours < 48) return hours + " h " + (minutes % 60) + " min";
    return Math.floor(hours / 24) + " days " + (hours % 24) + " h";
  }
  function percent(fraction) {
    return fraction === null || fraction === undefined ? "—" : (fraction * 100).toFixed(1) + " %";
  }
  function rate(perHour) {
    return perHour === null || perHour === undefined ? "—" : perHour.toFixed(perHour < 10 ? 1 : 0);
  }

  let settings = { target_per_hour: null, stale_after_seconds: 120, shift_start: null };
  let settingsRead = 0;

  // One gauge: the rate as a bar, the target as a mark; the bar's colour says whether the
  // target is met.
  function gauge(perHour, target, figure, station) {
    const width = 300;
    const height = 24;
    const scale = Math.max(target ? target * 1.25 : 0, perHour * 1.1, 1);
    const node = svg("svg", {
      class: "gauge",
      viewBox: "0 0 " + width + " " + height,
      preserveAspectRatio: "none",
      "data-figure": figure,
      "data-station": station,
      "data-value": perHour,
      "data-target": target,
      role: "img",
      "aria-label": rate(perHour) + " units an hour" + (target ? " against " + target : ""),
    });
    node.appendChild(svg("rect", { class: "track", x: 0, y: 0, width: width, height: height }));
    const met = target ? (perHour >= target ? " met" : " below") : "";
    node.appendChild(svg("rect", {
      class: "fill" + met, x: 0, y: 0, width: Math.min(width, (perHour / scale) * width), height: height,
    }));
    if (target) {
      const x = (target / scale) * width;
      node.appendChild(svg("line", { class: "target", x1: x, x2: x, y1: 0, y2: height }));
    }
    return node;
  }

  function figure(name, station, text) {
    return el("dd", { "data-figure": name, "data-station": station }, text);
  }

  function showStations(figures) {
    const list = document.getElementById("stations");
    const target = settings.target_per_hour;
    const cards = figures.stations.map(function (s) {
      const stale = s.stale === true;
      const title = el("h3", {}, s.station);
      if (stale) title.appendChild(el("span", { class: "stale-mark", "data-figure": "station-stale", "data-station": s.station }, "STALE"));
      const cause = s.top_cause ? s.top_cause.cause + " (" + s.top_cause.count + ")" : "—";
      return el("article", { class: "station" + (stale ? " stale" : ""), "data-station": s.station, "data-stale": stale ? "true" : "false" },
        title,
        el("div", { class: "rate" },
          el("span", { "data-figure": "station-rate", "data-station": s.station }, rate(s.per_hour_last_ten_minutes)),
          el("small", {}, " units/h, last 10 min" + (target ? " (target " + target + ")" : ""))),
        gauge(s.per_hour_last_ten_minutes, target, "station-rate-gauge", s.station),
        el("div", {},
          el("span", { "data-figure": "station-shift-rate", "data-station": s.station }, rate(s.per_hour_this_shift)),
          el("small", {}, " units/h this shift")),
        gauge(s.per_hour_this_shift, target, "station-shift-gauge", s.station),
        el("dl", {},
          el("dt", {}, "Units (10 min / shift)"),
          figure("station-units", s.station, s.units_last_ten_minutes + " / " + s.units_this_shift),
          el("dt", {}, "First-pass yield"),
          figure("station-yield", s.station, percent(s.first_pass_yield)),
          el("dt", {}, "Most frequent failure"),
          figure("station-top-cause", s.station, cause),
          el("dt", {}, "Last unit"),
          figure("station-last-unit", s.station, s.last_unit_at ? localTime(s.last_unit_at) : "none yet")));
    });
    list.replaceChildren(...cards);
    document.getElementById("no-stations").hidden = cards.length !== 0;
  }

  // A table's rows, each cell labelled with its column's heading: at a phone's width a row is
  // shown as lines of heading and value (page.css), as the columns do not fit side by side.
  function fillTable(id, rows) {
    const headings = [...document.querySelectorAll("#" + id + " thead th")].map(th => th.textContent);
    for (const row of rows) {
      [...row.cells].forEach(function (cell, column) {
        cell.setAttribute("data-label", headings[column] || "");
      });
    }
    document.querySelector("#" + id + " tbody").replaceChildren(...rows);
  }

  function showPool(pool) {
    const set = function (name, text) {
      document.querySelector('[data-figure="' + name + '"]').textContent = text;
    };
    set("pool-free", String(pool.free));
    set("pool-used-last-hour", String(pool.used_last_hour));
    set("pool-runs-out-at", pool.runs_out_at ? localTime(pool.runs_out_at) : "— (none used in the last hour)");
  }

  function showInDoubt(list) {
    const rows = list.map(function (d) {
      return el("tr", { "data-identity": d.identity },
        el("td", { class: "number", "data-figure": "doubt-identity" }, d.identity),
        el("td", { "data-figure": "doubt-name" }, d.name === null ? "—" : d.name),
        el("td", { "data-figure": "doubt-station" }, d.station),
        el("td", { "data-figure": "doubt-port" }, d.port),
        el("td", { "data-figure": "doubt-since" }, localTime(d.since)),
        el("td", { "data-figure": "doubt-age" }, duration(d.age_seconds)));
    });
    fillTable("in-doubt", rows);
    document.querySelector('[data-figure="in-doubt-count"]').textContent = "(" + rows.length + ")";
    document.getElementById("no-in-doubt").hidden = rows.length !== 0;
  }

  // A slot is marked when more than 1 unit in 10 failed, 2 failures at least.
  function badSlot(slot) {
    return slot.failures >= 2 && slot.failures * 10 > slot.units;
  }

  function showSlots(slots) {
    const rows = slots.map(function (s) {
      const bad = badSlot(s);
      return el("tr", { class: bad ? "bad" : "", "data-station": s.station, "data-port": s.port, "data-bad": bad ? "true" : "false" },
        el("td", {}, s.station),
        el("td", {}, s.port),
        el("td", { class: "number", "data-figure": "slot-units" }, s.units),
        el("td", { class: "number", "data-figure": "slot-failures" }, s.failures),
        el("td", { class: "number", "data-figure": "slot-failure-rate" }, s.units > 0 ? percent(s.failures / s.units) : "—"));
    });
    fillTable("slots", rows);
    document.getElementById("no-slots").hidden = rows.length !== 0;
  }

  // Chart frame: plot area inside margins, with a few horizontal grid lines and their values.
  const CHART = { width: 960, height: 260, left: 56, right: 12, top: 14, bottom: 34 };

  function gridLines(chart, top, format) {
    const plotHeight = CHART.height - CHART.top - CHART.bottom;
    for (let i = 0; i <= 4; i++) {
      const value = (top * i) / 4;
      const y = CHART.top + plotHeight - (plotHeight * i) / 4;
      chart.appendChild(svg("line", { class: "axis", x1: CHART.left, x2: CHART.width - CHART.right, y1: y, y2: y }));
      chart.appendChild(svg("text", { class: "label", x: CHART.left - 6, y: y + 5, "text-anchor": "end" }, format(value)));
    }
  }

  function showLastDay(hours) {
    const units = document.getElementById("chart-units");
    const yieldChart = document.getElementById("chart-yield");
    units.replaceChildren();
    yieldChart.replaceChildren();
    const plotWidth = CHART.width - CHART.left - CHART.right;
    const plotHeight = CHART.height - CHART.top - CHART.bottom;
    const step = plotWidth / Math.max(hours.length, 1);
    const most = Math.max(1, ...hours.map((h) => h.units));
    const top = Math.ceil(most / 4) * 4;
    gridLines(units, top, (v) => String(Math.round(v)));
    gridLines(yieldChart, 1, (v) => Math.round(v * 100) + "%");
    const points = [];
    const dots = [];
    hours.forEach(function (h, i) {
      const x = CHART.left + i * step;
      const barHeight = (h.units / top) * plotHeight;
      const bar = svg("rect", {
        class: "bar" + (i === hours.length - 1 ? " current" : ""),
        x: x + step * 0.12, y: CHART.top + plotHeight - barHeight, width: step * 0.76, height: barHeight,
        "data-hour": h.hour_start, "data-units": h.units,
      });
      bar.appendChild(svg("title", {}, localTime(h.hour_start) + ": " + h.units + " units"));
      units.appendChild(bar);
      const label = i % 2 === 0 || hours.length <= 12 ? hourLabel(h.hour_start) : "";
      for (const chart of [units, yieldChart]) {
        chart.appendChild(svg("text", { class: "label", x: x + step / 2, y: CHART.height - 10, "text-anchor": "middle" }, label));
      }
      if (h.first_pass_yield !== null && h.first_pass_yield !== undefined) {
        const y = CHART.top + plotHeight - h.first_pass_yield * plotHeight;
        points.push([x + step / 2, y]);
        const point = svg("circle", { class: "point", cx: x + step / 2, cy: y, r: 5, "data-hour": h.hour_start, "data-yield": h.first_pass_yield });
        point.appendChild(svg("title", {}, localTime(h.hour_start) + ": " + percent(h.first_pass_yield)));
        dots.push(point);
      } else if (points.length > 0) {
        points.push(null);  // an hour without units breaks the line
      }
    });
    let path = "";
    let pen = false;
    for (const p of points) {
      if (p === null) { pen = false; continue; }
      path += (pen ? " L " : " M ") + p[0].toFixed(1) + " " + p[1].toFixed(1);
      pen = true;
    }
    if (path) yieldChart.appendChild(svg("path", { class: "line", d: path.trim() }));
    for (const dot of dots) yieldChart.appendChild(dot);
  }

  function showCauses(causes) {
    const chart = document.getElementById("chart-causes");
    const sorted = causes.slice().sort((a, b) => b.count - a.count);
    const row = 34;
    const labelWidth = 360;
    const height = Math.max(row * sorted.length + 10, 40);
    chart.setAttribute("viewBox", "0 0 960 " + height);
    chart.replaceChildren();
    const most = Math.max(1, ...sorted.map((c) => c.count));
    sorted.forEach(function (c, i) {
      const y = 5 + i * row;
      const group = svg("g", { "data-kind": c.kind, "data-cause": c.cause, "data-count": c.count });
      group.appendChild(svg("text", { x: labelWidth - 10, y: y + 22, "text-anchor": "end" }, c.cause.length > 40 ? c.cause.slice(0, 39) + "…" : c.cause));
      const width = ((960 - labelWidth - 80) * c.count) / most;
      group.appendChild(svg("rect", { class: "cause", x: labelWidth, y: y + 4, width: width, height: row - 10 }));
      group.appendChild(svg("text", { x: labelWidth + width + 8, y: y + 22 }, c.count));
      group.appendChild(svg("title", {}, c.cause + ": " + c.count));
      chart.appendChild(group);
    });
    document.getElementById("no-causes").hidden = sorted.length !== 0;
  }

  function showAsOf(asOf) {
    const shown = localTime(asOf);
    for (const node of document.querySelectorAll("time[data-as-of]")) {
      node.textContent = shown;
      node.setAttribute("data-as-of", asOf);
      node.setAttribute("datetime", asOf);
    }
  }

  function show(figures) {
    showAsOf(figures.as_of);
    showStations(figures);
    showPool(figures.pool);
    showInDoubt(figures.in_doubt);
    showSlots(figures.slots);
    showLastDay(figures.last_day);
    showCauses(figures.causes);
    const note = document.getElementById("shift-note");
    note.textContent = settings.shift_start ? "— shift since " + localTime(settings.shift_start) : "";
  }

  // The connection's state: "ok", or what is wrong, with the page greyed until it is back.
  let lostAt = null;
  function state(name, text) {
    const node = document.getElementById("connection");
    node.setAttribute("data-state", name);
    node.textContent = text;
    document.body.classList.toggle("away", name !== "ok");
  }

  async function readSettings() {
    const response = await request("/api/settings");
    if (response.ok) {
      settings = await response.json();
      settingsRead = Date.now();
    }
  }

  async function poll() {
    try {
      if (Date.now() - settingsRead > SETTINGS_MS) await readSettings();
      const response = await request("/api/line");
      if (response.status === 401) {
        state("refused", "The server does not accept this page's token: open the address with its token again.");
      } else if (!response.ok) {
        const reason = (await response.text()).trim();
        state("pool", "The server cannot read the pool: " + reason + " — retrying");
      } else {
        const figures = await response.json();
        lostAt = null;
        show(figures);
        state("ok", "Live — updated every 2 s");
      }
    } catch (error) {
      if (lostAt === null) lostAt = new Date();
      state("lost", "Lost the server at " + clock(lostAt) + " — retrying");
    }
    setTimeout(poll, POLL_MS);
  }

  // Downloads: plain links, which the browser saves as the rows arrive, let in by the cookie.
  // The range from the two fields (local time) goes into each link's address as UTC.
  function downloadAddress(link) {
    const address = new URL(link.getAttribute("href"), window.location.href);
    address.search = "";
    for (const [name, id] of [["from", "download-from"], ["to", "download-to"]]) {
      const value = document.getElementById(id).value;
      if (value) {
        const date = new Date(value);
        if (!isNaN(date.getTime())) address.searchParams.set(name, date.toISOString());
      }
    }
    return address;
  }

  function aimDownloads() {
    for (const link of document.querySelectorAll("a[download]")) {
      const address = downloadAddress(link);
      link.setAttribute("href", address.pathname + address.search);
    }
  }

  // A range that ends before it begins is refused here, with the reason, rather than saved by
  // the browser as a failed download.
  function download(event) {
    const address = downloadAddress(event.currentTarget);
    const from = address.searchParams.get("from");
    const to = address.searchParams.get("to");
    const status = document.getElementById("download-status");
    if (from !== null && to !== null && to < from) {
      event.preventDefault();
      status.textContent = "The range ends before it begins: set 'To' after 'From'.";
      return;
    }
    status.textContent = "";
    aimDownloads();
  }

  function start() {
    for (const link of document.querySelectorAll("a[download]")) {
      link.addEventListener("click", download);
    }
    const range = document.getElementById("download-range");
    range.addEventListener("submit", (event) => event.preventDefault());
    range.addEventListener("input", aimDownloads);
    aimDownloads();
    poll();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
