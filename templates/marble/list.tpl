<!DOCTYPE html>
<html lang="en">
<head>
<title>%%folder%% - %%product%%</title>
%%include%%head.inc%%
%%include%%lists.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
<h1>%%folder%%</h1>
%%include%%notice.inc%%
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
<div class="summary">
<p class="hint">%%ifequal%%nitems%%1%%1 message%%else%%%%nitems%% messages%%endif%%, %%tunread%% unread%%ifnequal%%nnew%%0%%, %%nnew%% new%%endif%%</p>
<p class="hint">%%include%%order.inc%%
(<a href="%%action%%?cmd=config&amp;utoken=%%utoken%%#sort_on">change the order</a>)</p>
</div>
<form class="toolbar" method="post" action="%%action%%" aria-label="Folder">
<input type="hidden" name="utoken" value="%%utoken%%">
<label for="openfld">Folder</label>
<select id="openfld" name="dstfld">%%fldlist%%</option></select>
<button type="submit" name="switch" value="1" class="secondary">Open</button>
<button type="submit" name="fld_manage" value="1" class="secondary">Manage folders</button>
<a class="button secondary" href="%%action%%?cmd=checknew&amp;utoken=%%utoken%%&amp;t=%%t%%">Check for new mail</a>
</form>
<form method="post" action="%%action%%" id="messages">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="fld" value="%%fld%%">
<div class="toolbar">
<label for="dstfld">Selected messages</label>
<select id="dstfld" name="dstfld" aria-label="Destination folder">%%dfldlist%%</option></select>
<button type="submit" name="movesel" value="1">Move</button>
<button type="submit" name="copysel" value="1" class="secondary">Copy</button>
%%ifdef%%in_trash%%<details class="confirm"><summary>Delete for good&#8230;</summary>
<p>The selected messages are deleted for good. This cannot be undone.</p>
<button type="submit" name="delsel" value="1">Delete them for good</button>
</details>
<button type="submit" name="cmd" value="empty_trash" class="secondary">Empty the trash&#8230;</button>%%else%%<button type="submit" name="delsel" value="1" class="secondary">Delete</button>%%endif%%
</div>
<table class="messages%%ifdef%%in_trash%% in-trash%%endif%%">
<thead><tr><th scope="col" class="sel"><span class="visually-hidden">Select</span></th><th scope="col" class="marks"><span class="visually-hidden">Marks</span></th><th scope="col" class="from">From</th><th scope="col" class="subject">Subject</th><th scope="col" class="date">Date</th><th scope="col" class="size">Size</th><th scope="col" class="act"><span class="visually-hidden">Delete</span></th></tr></thead>
<tbody>
%%begin_list%%
<tr class="read%%h_isread%%"><td class="sel"><input type="checkbox" name="sel_%%item%%" aria-label="Select message %%list_m%%"></td><td class="marks"><span class="mark"></span><span class="att%%h_isattached%%"></span><span class="rep%%h_isreplied%%"></span><span class="fwd%%h_isforwarded%%"></span></td><td class="from" title="%%h_from%%">%%h_from_trim%%</td><td class="subject"><a href="%%b_item%%">%%h_subject%%</a></td><td class="date"><time title="%%h_date%%">%%h_date_day%% %%h_date_t24%%</time></td><td class="size" title="%%h_bytes%% bytes">%%h_kbytes%% KB</td><td class="act"><button type="submit" class="icon" name="item_del_%%item%%" value="1" aria-label="Delete message %%list_m%%">&#215;</button></td></tr>
%%end_list%%
</tbody>
</table>
%%ifequal%%nitems%%0%%<p class="empty">No messages in this folder.</p>%%endif%%
</form>
<nav class="pager" aria-label="Pages">
%%ifdef%%b_list_prev%%<a class="button secondary" href="%%b_list_prev%%" rel="prev">Newer</a>%%endif%%
<span class="hint">Page %%page_num%% of %%pages%%</span>
%%ifdef%%b_list_next%%<a class="button secondary" href="%%b_list_next%%" rel="next">Older</a>%%endif%%
</nav>
%%include%%foot.inc%%
</main>
</body>
</html>
