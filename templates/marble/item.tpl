<!DOCTYPE html>
<html lang="en">
<head>
<title>%%ifdef%%h_subject_raw%%%%h_subject_raw%%%%else%%(no subject)%%endif%% - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<article class="card mail">
<h1>%%ifdef%%h_subject_raw%%%%h_subject_raw%%%%else%%(no subject)%%endif%%</h1>
<dl class="headers">
<dt>From</dt><dd>%%h_from%%</dd>
%%ifdef%%h_to%%<dt>To</dt><dd>%%h_to%%</dd>%%endif%%
%%ifdef%%h_cc%%<dt>Cc</dt><dd>%%h_cc%%</dd>%%endif%%
<dt>Date</dt><dd>%%h_date%%</dd>
%%ifnequal%%h_pri%%Normal%%<dt>Priority</dt><dd>%%h_pri%%</dd>%%endif%%
</dl>
<nav class="buttons" aria-label="Answer">
<a class="button" href="%%b_reply%%">Reply</a>
<a class="button secondary" href="%%b_replyall%%">Reply to all</a>
<a class="button secondary" href="%%b_forward_edit%%">Forward</a>
%%ifdef%%b_child_accept%%<a class="button" href="%%b_child_accept%%&amp;fld=%%fld%%">Accept for child</a>%%endif%%
%%ifdef%%b_child_reject%%<a class="button secondary" href="%%b_child_reject%%&amp;fld=%%fld%%">Reject for child</a>%%endif%%
</nav>
%%include%%parts.inc%%
<div class="body">
%%show_item%%
</div>
%%ifdef%%roffset%%<p><a class="button secondary" href="%%action%%?cmd=item&amp;item=%%item%%&amp;fld=%%fld%%&amp;utoken=%%utoken%%&amp;roffset=%%roffset%%">Next part of this message</a></p>%%endif%%
</article>
<nav class="buttons" aria-label="Messages">
%%ifdef%%b_prev%%<a class="button secondary" href="%%b_prev%%&amp;fld=%%fld%%">Previous message</a>%%endif%%
%%ifdef%%b_next%%<a class="button secondary" href="%%b_next%%&amp;fld=%%fld%%">Next message</a>%%endif%%
<a class="button secondary" href="%%action%%?cmd=raw&amp;item=%%item%%&amp;fld=%%fld%%&amp;utoken=%%utoken%%" target="_blank" rel="noopener">Message source (opens in a new tab)</a>
</nav>
<form method="post" action="%%action%%" class="buttons">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="item" value="%%item%%">
<input type="hidden" name="fld" value="%%fld%%">
<button type="submit" name="delitem" value="Delete">Delete</button>
</form>
<details class="card">
<summary>View options</summary>
<form method="post" action="%%action%%" class="stack">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="item" value="%%item%%">
<input type="hidden" name="fld" value="%%fld%%">
<label class="check"><input type="checkbox" name="v_inline" id="v_inline" %%ifdef%%v_inline%%checked%%endif%%> Show pictures and attachments in the message</label>
<label class="check"><input type="checkbox" name="v_headers" id="v_headers" %%ifdef%%v_headers%%checked%%endif%%> Show all header lines</label>
<label class="check"><input type="checkbox" name="v_font" id="v_font" %%ifdef%%v_font%%checked%%endif%%> Proportional font</label>
<label class="check"><input type="checkbox" name="v_asis" id="v_asis" %%ifdef%%v_asis%%checked%%endif%%> Show text as HTML</label>
<div class="buttons"><button type="submit" name="setview" value="Apply">Apply</button></div>
</form>
</details>
%%include%%foot.inc%%
</main>
</body>
</html>
